"""What each picture shows, frame by frame, as SVG."""
import svgkit


def frame(name, k, w, h):
    """SVG body of frame k of a sheet picture, and its hole fill (or None)."""
    hue = [(230, 60, 40), (240, 200, 40), (60, 200, 90), (70, 140, 240)][k % 4]
    return (f'<rect x="1" y="1" width="{w - 2}" height="{h - 2}" rx="3" '
            f'fill="{svgkit.colour(hue)}"/>', None)


def logo(w, h):
    return f'<circle cx="{w / 2}" cy="{h / 2}" r="{h / 3}" fill="#e0a020"/>'
