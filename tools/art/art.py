"""What each picture shows: the drawing of every sheet picture, frame by frame,
as SVG, and the logo."""
import lettering
import logo as logomark
import sprites

DRAW = {
    "shipimage": sprites.ship,
    "beeimage": sprites.bee,
    "splatimage": sprites.splat,
    "laserimage": sprites.laser,
    "dotimage": sprites.dot,
    "zoneimage": lettering.panel,
    "pointsimage": lettering.points,
    "titleimage": lettering.title,
    "promptimage": lettering.prompt,
    "getreadyimage": lettering.getready,
    "bonusroundimage": lettering.bonusround,
    "wavecompleteimage": lettering.wavecomplete,
    "gameoverimage": lettering.gameover,
    "captionimage": lettering.caption,
    "digitimage": lettering.digit,
}

# The solid sprites, and the colour that fills any black pocket enclosed in
# them: the game's pixel-exact collisions and the look of a bee tumbling over
# stars both want them without see-through holes.
HOLEFILL = {
    "shipimage": sprites.EDGE,
    "beeimage": sprites.WING_OVER_BLACK,
    "laserimage": sprites.LASER_EDGE,
    "dotimage": sprites.DOT_EDGE,
    "digitimage": lettering.DIGIT_RIM,
}


def frame(name, k, w, h):
    """SVG body of frame k of a sheet picture, and its hole fill (or None)."""
    return DRAW[name](k, w, h), HOLEFILL.get(name)


def logo(w, h):
    return logomark.logo(w, h)
