"""Where every picture lies on the sprite sheet, and the logo's size.

The game cuts frame k of an image from the sheet at (x + k * (w + 1), y): the
frames of one image stand in a row, one outline pixel apart. Each frame is
ringed by 1-pixel lines just outside it, so no outline pixel falls inside a
frame; the three bonus-round panels have none.
"""
from dataclasses import dataclass

SHEET_SIZE = (637, 423)
LOGO_SIZE = (420, 236)

CELL_OUTLINE = (190, 27, 1)   # dark orange-red
DIGIT_OUTLINE = (126, 0, 0)   # dark red


@dataclass(frozen=True)
class Picture:
    name: str
    w: int
    h: int
    frames: int
    x: int
    y: int
    outline: tuple | None = CELL_OUTLINE

    def frame(self, k):
        """Sheet rectangle (x, y, w, h) of frame k."""
        return (self.x + k * (self.w + 1), self.y, self.w, self.h)


PICTURES = [
    Picture("shipimage", 36, 58, 4, 1, 1),
    Picture("beeimage", 61, 43, 3, 1, 62),
    Picture("splatimage", 61, 45, 7, 1, 261),
    Picture("pointsimage", 35, 10, 8, 1, 309),
    Picture("zoneimage", 158, 99, 3, 1, 322, outline=None),
    Picture("laserimage", 7, 26, 1, 151, 1),
    Picture("dotimage", 10, 10, 1, 177, 1),
    Picture("titleimage", 352, 110, 1, 1, 109),
    Picture("promptimage", 404, 18, 1, 230, 222),
    Picture("getreadyimage", 160, 47, 1, 191, 56),
    Picture("bonusroundimage", 178, 41, 1, 408, 1),
    Picture("wavecompleteimage", 213, 52, 1, 408, 45),
    Picture("gameoverimage", 164, 47, 1, 399, 100),
    Picture("captionimage", 84, 21, 3, 151, 30),
    Picture("digitimage", 16, 16, 10, 223, 1, outline=DIGIT_OUTLINE),
]
