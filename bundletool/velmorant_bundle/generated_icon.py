"""The icon of a site that offers none: the name's first letter on a colour
taken from the host, so that each site keeps its colour from run to run."""

import colorsys
import hashlib
import io

from .icons import Icon, imaging

SIZE = 512
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"  # fonts-dejavu-core


def colour_of(host):
    digest = hashlib.sha256(host.lower().encode("utf-8")).digest()
    r, g, b = colorsys.hls_to_rgb(digest[0] / 256, 0.42, 0.55)
    return round(r * 255), round(g * 255), round(b * 255), 255


def letter_of(name, host):
    for text in (name, host):
        for ch in text or "":
            # The font has no CJK letters: those take the host's.
            if ch.isalnum() and ord(ch) < 0x2E80:
                return ch.upper()
    return "?"


def draw_letter(Image, letter):
    """A white letter on transparency, about half the icon's height."""
    from PIL import ImageDraw, ImageFont
    height = SIZE * 9 // 16
    try:
        font = ImageFont.truetype(FONT, height)
    except OSError:
        font = ImageFont.load_default()  # a small bitmap font, scaled up below
    box = font.getbbox(letter)
    w, h = max(1, box[2] - box[0]), max(1, box[3] - box[1])
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).text((-box[0], -box[1]), letter, font=font, fill=255)
    mask = mask.crop(mask.getbbox() or (0, 0, w, h))
    scale = (height * 2 // 3) // mask.height
    if scale > 1:
        mask = mask.resize((mask.width * scale, mask.height * scale), Image.Resampling.NEAREST)
    return mask


def generated_icon(name, host):
    Image = imaging()
    from PIL import ImageDraw
    img = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    ImageDraw.Draw(img).rounded_rectangle((0, 0, SIZE - 1, SIZE - 1), radius=SIZE // 5,
                                          fill=colour_of(host))
    mask = draw_letter(Image, letter_of(name, host))
    white = Image.new("RGBA", mask.size, (255, 255, 255, 255))
    img.paste(white, ((SIZE - mask.width) // 2, (SIZE - mask.height) // 2), mask)
    out = io.BytesIO()
    img.save(out, format="PNG")
    return Icon(out.getvalue(), "PNG", img)
