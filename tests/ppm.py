"""Binary PPM pictures as netpbm, ImageMagick and the project's pixel dump
write them, for the scripts that compare decoders."""


def read_ppm(data):
    """Width, height and the r, g, b bytes of a binary PPM of maxval 255;
    comment lines between the fields are skipped."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        raise ValueError(f"not a P6 PPM of maxval 255: {magic} {maxval}")
    return width, height, data[at + 1:at + 1 + 3 * width * height]
