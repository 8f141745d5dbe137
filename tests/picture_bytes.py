"""PNG chunks and GIF image data written byte by byte, for the scripts that
make PNG and GIF files of known pixels."""
import struct
import zlib


def png_chunk(kind, data, crc=None):
    """A PNG chunk: length, type, data and its CRC (or the CRC given)."""
    good = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", good if crc is None else crc)


def gif_lzw(indices, bits):
    """A GIF image's LZW data of palette indices of `bits` bits, in data
    sub-blocks ending with the empty one: codes that never grow, a clear code
    before every table fills."""
    clear, size = 1 << bits, bits + 1
    codes, run = [], 0
    for index in indices:
        if run == 0:
            codes.append(clear)
        codes.append(index)
        run = (run + 1) % ((1 << bits) - 2)
    codes.append(clear + 1)
    value = count = 0
    packed = bytearray()
    for code in codes:
        value |= code << count
        count += size
        while count >= 8:
            packed.append(value & 255)
            value >>= 8
            count -= 8
    if count:
        packed.append(value)
    return bytes([bits]) + b"".join(bytes([len(packed[i:i + 255])]) + packed[i:i + 255]
                                    for i in range(0, len(packed), 255)) + b"\0"
