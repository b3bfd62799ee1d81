#!/usr/bin/python3
# Usage: /usr/bin/python3 resources/assets/draw_artwork.py  (redraws the five PNGs beside it and the
# Windows program icon app/corvane.ico; needs PIL)
"""Draws the product mark and the three tray icons of Corvane.

Each picture is drawn on a large canvas in design units (128 for the mark, 16 for the tray
icons), reduced by area averaging, which antialiases every edge, and stored as an 8-bit palette
PNG. The mark is opaque; the tray icons keep an alpha value per palette entry so their soft
edges blend into any panel colour.
"""

import math
import os

from PIL import Image, ImageChops, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))

MARK_BLUE = (0, 162, 255)
WHITE = (255, 255, 255)


class Canvas:
    """A square canvas addressed in design units, drawn at `scale` pixels per unit."""

    def __init__(self, units, scale, mode, fill):
        self.units = units
        self.scale = scale
        self.image = Image.new(mode, (units * scale, units * scale), fill)
        self.draw = ImageDraw.Draw(self.image)

    def px(self, value):
        return int(round(value * self.scale))

    def points(self, points):
        return [(self.px(x), self.px(y)) for x, y in points]

    def box(self, cx, cy, r):
        return [self.px(cx - r), self.px(cy - r), self.px(cx + r), self.px(cy + r)]


def new_mask(canvas):
    return Image.new("L", canvas.image.size, 0)


def disc_mask(canvas, cx, cy, r):
    mask = new_mask(canvas)
    ImageDraw.Draw(mask).ellipse(canvas.box(cx, cy, r), fill=255)
    return mask


def paint(canvas, colour, mask):
    """Lays a solid colour over the canvas wherever the mask is set."""
    layer = Image.new(canvas.image.mode, canvas.image.size, colour)
    canvas.image.paste(layer, (0, 0), mask)


def reduce(image, size):
    # Area averaging of premultiplied colour: exact coverage, no ringing, no dark fringes.
    if image.mode == "RGBA":
        return image.convert("RGBa").resize((size, size), Image.Resampling.BOX).convert("RGBA")
    return image.resize((size, size), Image.Resampling.BOX)


def save_palette(image, name):
    path = os.path.join(HERE, name)
    if image.mode == "RGBA":
        # Fast octree keeps the alpha channel in the palette, written out as a tRNS chunk.
        indexed = image.quantize(colors=256, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    else:
        indexed = image.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    indexed.save(path, optimize=True, bits=8)


def save_program_icon(mark):
    """The Windows program icon: the mark at the sizes the shell asks for, as uncompressed bitmaps,
    which every resource compiler and Windows version reads."""
    path = os.path.join(HERE, "..", "..", "app", "corvane.ico")
    sizes = [16, 32, 48, 64]
    images = [reduce(mark, size).convert("RGBA") for size in sizes]
    images[-1].save(path, format="ICO", sizes=[(size, size) for size in sizes],
                    append_images=images[:-1], bitmap_format="bmp")


# --- Product mark -------------------------------------------------------------------------------

def draw_mark():
    """Blue square, a thick white ring open at the bottom, a white lightning bolt inside."""
    c = Canvas(128, 16, "RGB", MARK_BLUE)
    centre = 64
    outer = 47
    thickness = 13
    gap = 64  # degrees of the opening, centred on six o'clock

    # PIL measures angles clockwise from three o'clock, so six o'clock is 90 degrees.
    start = 90 + gap / 2
    end = 90 - gap / 2 + 360
    c.draw.arc(c.box(centre, centre, outer), start, end, fill=WHITE, width=c.px(thickness))
    # Round ends on the ring, where it opens.
    mid = outer - thickness / 2
    for angle in (start, end):
        x = centre + mid * math.cos(math.radians(angle))
        y = centre + mid * math.sin(math.radians(angle))
        c.draw.ellipse(c.box(x, y, thickness / 2), fill=WHITE)

    # The bolt: a slanted zig-zag whose lower point reaches towards the opening.
    bolt = [(69, 29), (84, 29), (71, 57), (84, 57), (56, 101), (62, 68), (48, 68)]
    c.draw.polygon(c.points(bolt), fill=WHITE)
    return c.image


# --- Tray icons -----------------------------------------------------------------------------------

GLOBE_LIGHT = (255, 255, 255)
GLOBE_SHADE = (196, 202, 210)
GLOBE_RIM = (128, 136, 148)
SWOOSH_GREEN = (40, 170, 72)
SWOOSH_BLUE = (24, 110, 224)
WARNING_YELLOW = (255, 206, 0)
WARNING_RIM = (150, 104, 0)
BLACK = (0, 0, 0)
LOCK_ORANGE = (250, 170, 20)
LOCK_RIM = (150, 84, 0)

ICON_SCALE = 32
GLOBE = (8.0, 8.0, 7.5)  # centre x, centre y, radius in icon pixels


def swoosh(canvas, start, middle, end, thickness):
    """A brush stroke along the quadratic curve from `start` through `middle` to `end`: thickest
    halfway and running out towards both ends, which is what makes it read as a swoosh."""
    mask = new_mask(canvas)
    d = ImageDraw.Draw(mask)
    # The control point that makes the curve pass through `middle` halfway along.
    control = (2 * middle[0] - (start[0] + end[0]) / 2, 2 * middle[1] - (start[1] + end[1]) / 2)
    steps = 400
    for i in range(steps + 1):
        t = i / steps
        x = (1 - t) ** 2 * start[0] + 2 * (1 - t) * t * control[0] + t ** 2 * end[0]
        y = (1 - t) ** 2 * start[1] + 2 * (1 - t) * t * control[1] + t ** 2 * end[1]
        r = thickness / 2 * (0.3 + 0.7 * math.sin(math.pi * t))
        d.ellipse(canvas.box(x, y, r), fill=255)
    return mask


def draw_globe():
    c = Canvas(16, ICON_SCALE, "RGBA", (0, 0, 0, 0))
    cx, cy, r = GLOBE
    sphere = disc_mask(c, cx, cy, r)

    # Light from the upper left: white there, a cool light grey towards the lower right rim.
    gradient = Image.radial_gradient("L")  # 0 in the middle, 255 towards the corners
    size = c.px(2.6 * r)
    gradient = gradient.resize((size, size), Image.Resampling.BICUBIC)
    shading = Image.new("L", c.image.size, 255)
    shading.paste(gradient, (c.px(cx - 1.8) - size // 2, c.px(cy - 2.2) - size // 2))
    body = Image.composite(Image.new("RGBA", c.image.size, GLOBE_SHADE + (255,)),
                           Image.new("RGBA", c.image.size, GLOBE_LIGHT + (255,)), shading)
    c.image.paste(body, (0, 0), sphere)

    # Two swooshes sweep across the sphere from the lower left up to the right, blue above and
    # green below, like orbits seen from a little above. Both are cut off at the sphere's edge.
    blue = swoosh(c, (0.0, 8.6), (7.0, 6.6), (15.2, 2.4), 2.6)
    green = swoosh(c, (1.2, 13.6), (8.6, 11.4), (16.2, 5.8), 2.6)
    paint(c, SWOOSH_GREEN, ImageChops.multiply(green, sphere))
    paint(c, SWOOSH_BLUE, ImageChops.multiply(blue, sphere))

    # A thin darker rim keeps the pale sphere visible on a light panel.
    rim = ImageChops.subtract(sphere, disc_mask(c, cx, cy, r - 0.75))
    paint(c, GLOBE_RIM, rim)
    return c


def knock_out(canvas, mask, margin):
    """Clears a margin around a badge so it stands apart from the globe beneath it."""
    grown = mask
    steps = max(1, int(canvas.px(margin)))
    # Growing by repeated max filtering would be slow at this size; stamping the shape shifted
    # in a circle around itself is enough for a margin under one icon pixel.
    for i in range(16):
        a = 2 * math.pi * i / 16
        shifted = new_mask(canvas)
        shifted.paste(mask, (int(steps * math.cos(a)), int(steps * math.sin(a))))
        grown = ImageChops.lighter(grown, shifted)
    alpha = canvas.image.getchannel("A")
    canvas.image.putalpha(ImageChops.subtract(alpha, grown))


def polygon_mask(canvas, points):
    mask = new_mask(canvas)
    ImageDraw.Draw(mask).polygon(canvas.points(points), fill=255)
    return mask


def shrink_polygon(points, amount):
    """Moves every vertex of a convex polygon towards its centroid by `amount` icon pixels
    (enough for the thin rim of a small badge)."""
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    result = []
    for x, y in points:
        dx, dy = x - mx, y - my
        length = math.hypot(dx, dy)
        # A vertex moves further than the edges do; twice the distance suits a triangle.
        k = (length - 2 * amount) / length
        result.append((mx + dx * k, my + dy * k))
    return result


def draw_connecting():
    c = draw_globe()
    triangle = [(11.6, 6.4), (15.9, 15.6), (7.3, 15.6)]
    outline = polygon_mask(c, triangle)
    knock_out(c, outline, 0.8)
    paint(c, WARNING_RIM, outline)
    paint(c, WARNING_YELLOW, polygon_mask(c, shrink_polygon(triangle, 0.7)))

    # The exclamation mark: a bar and a dot, each about one icon pixel wide.
    bar = new_mask(c)
    ImageDraw.Draw(bar).rounded_rectangle(
        [c.px(11.0), c.px(9.4), c.px(12.2), c.px(12.9)], radius=c.px(0.45), fill=255)
    paint(c, BLACK, bar)
    paint(c, BLACK, disc_mask(c, 11.6, 14.2, 0.65))
    return c.image


def draw_connected():
    c = draw_globe()
    body = [8.4, 10.0, 15.8, 15.8]
    shackle_centre = (12.1, 9.6)
    shackle_outer = 2.9
    shackle_width = 1.4

    lock = new_mask(c)
    d = ImageDraw.Draw(lock)
    d.rounded_rectangle([c.px(v) for v in body], radius=c.px(1.0), fill=255)
    d.arc(c.box(*shackle_centre, shackle_outer), 180, 360, fill=255, width=c.px(shackle_width))
    d.rectangle([c.px(shackle_centre[0] - shackle_outer), c.px(shackle_centre[1]),
                 c.px(shackle_centre[0] - shackle_outer + shackle_width), c.px(body[1] + 0.5)],
                fill=255)
    d.rectangle([c.px(shackle_centre[0] + shackle_outer - shackle_width), c.px(shackle_centre[1]),
                 c.px(shackle_centre[0] + shackle_outer), c.px(body[1] + 0.5)], fill=255)
    knock_out(c, lock, 0.8)
    paint(c, LOCK_RIM, lock)

    # The same shapes 0.6 pixel inside the rim, in the lock's own colour.
    inset = 0.6
    inner = new_mask(c)
    d = ImageDraw.Draw(inner)
    d.rounded_rectangle([c.px(body[0] + inset), c.px(body[1] + inset), c.px(body[2] - inset),
                         c.px(body[3] - inset)], radius=c.px(0.6), fill=255)
    d.arc(c.box(*shackle_centre, shackle_outer - inset), 180, 360, fill=255,
          width=c.px(shackle_width - 2 * inset))
    for x in (shackle_centre[0] - shackle_outer + inset,
              shackle_centre[0] + shackle_outer - shackle_width + inset):
        d.rectangle([c.px(x), c.px(shackle_centre[1]), c.px(x + shackle_width - 2 * inset),
                     c.px(body[1] + inset)], fill=255)
    paint(c, LOCK_ORANGE, inner)

    # Keyhole.
    paint(c, LOCK_RIM, disc_mask(c, 12.1, 12.6, 0.75))
    return c.image


def main():
    mark = draw_mark()
    save_palette(reduce(mark, 128), "corvane.png")
    save_palette(reduce(mark, 64), "corvane64.png")
    save_program_icon(mark)
    # The tray pictures at 16 pixels and, for high-density screens and 22-pixel panels, at 32
    # under the "@2x" name by which Qt finds the larger copy of a picture.
    for name, drawing in (("notconnected", draw_globe().image), ("connecting", draw_connecting()),
                          ("connected", draw_connected())):
        save_palette(reduce(drawing, 16), name + ".png")
        save_palette(reduce(drawing, 32), name + "@2x.png")


if __name__ == "__main__":
    main()
