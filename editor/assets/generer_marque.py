#!/usr/bin/env python3
"""Writes marque.txt: the outlines of the word "Quorel" as SVG path data.

The letters come from DejaVu Sans Bold (Debian package fonts-dejavu-core; its
licence is in LICENCE-DejaVu.txt beside this file). TrueType outlines are
quadratic, so the path only needs M, L, Q and Z. The word is placed so that its
box spans x 50..4360 and y -816..16 (baseline at 0, y growing downward): the
logo's layout counts on exactly that box.

Usage: generer_marque.py [font.ttf] > marque.txt
"""

import struct
import sys

POLICE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
MOT = "Quorel"
GAUCHE, DROITE, HAUT, BAS = 50.0, 4360.0, -816.0, 16.0
ELARGI = 1.08


class Police:
    def __init__(self, chemin):
        with open(chemin, "rb") as f:
            self.d = f.read()
        n = struct.unpack(">H", self.d[4:6])[0]
        self.tables = {}
        for i in range(n):
            tag, _, off, lon = struct.unpack(">4sIII", self.d[12 + 16 * i:28 + 16 * i])
            self.tables[tag.decode("latin-1")] = (off, lon)
        head = self.tables["head"][0]
        self.unites = struct.unpack(">H", self.d[head + 18:head + 20])[0]
        self.loca_long = struct.unpack(">h", self.d[head + 50:head + 52])[0] == 1
        hhea = self.tables["hhea"][0]
        self.n_metriques = struct.unpack(">H", self.d[hhea + 34:hhea + 36])[0]
        self.cmap = self._lire_cmap()

    def _lire_cmap(self):
        base = self.tables["cmap"][0]
        n = struct.unpack(">H", self.d[base + 2:base + 4])[0]
        for i in range(n):
            plat, enc, off = struct.unpack(">HHI", self.d[base + 4 + 8 * i:base + 12 + 8 * i])
            sous = base + off
            if struct.unpack(">H", self.d[sous:sous + 2])[0] == 4 and plat in (0, 3):
                return self._format4(sous)
        raise SystemExit("pas de table cmap de format 4")

    def _format4(self, p):
        segs = struct.unpack(">H", self.d[p + 6:p + 8])[0] // 2
        fins = struct.unpack(">%dH" % segs, self.d[p + 14:p + 14 + 2 * segs])
        q = p + 16 + 2 * segs
        debuts = struct.unpack(">%dH" % segs, self.d[q:q + 2 * segs])
        deltas = struct.unpack(">%dh" % segs, self.d[q + 2 * segs:q + 4 * segs])
        pos_dec = q + 4 * segs
        decs = struct.unpack(">%dH" % segs, self.d[pos_dec:pos_dec + 2 * segs])
        table = {}
        for s in range(segs):
            for c in range(debuts[s], fins[s] + 1):
                if c == 0xFFFF:
                    continue
                if decs[s] == 0:
                    g = (c + deltas[s]) & 0xFFFF
                else:
                    a = pos_dec + 2 * s + decs[s] + 2 * (c - debuts[s])
                    g = struct.unpack(">H", self.d[a:a + 2])[0]
                    if g:
                        g = (g + deltas[s]) & 0xFFFF
                table[c] = g
        return table

    def avance(self, g):
        hmtx = self.tables["hmtx"][0]
        i = min(g, self.n_metriques - 1)
        return struct.unpack(">H", self.d[hmtx + 4 * i:hmtx + 4 * i + 2])[0]

    def contours(self, g):
        loca = self.tables["loca"][0]
        if self.loca_long:
            a, b = struct.unpack(">II", self.d[loca + 4 * g:loca + 4 * g + 8])
        else:
            a, b = (2 * v for v in struct.unpack(">HH", self.d[loca + 2 * g:loca + 2 * g + 4]))
        if a == b:
            return []
        p = self.tables["glyf"][0] + a
        nc = struct.unpack(">h", self.d[p:p + 2])[0]
        if nc < 0:
            raise SystemExit("glyphe composé non pris en charge")
        p += 10
        fins = struct.unpack(">%dH" % nc, self.d[p:p + 2 * nc])
        p += 2 * nc
        lon_instr = struct.unpack(">H", self.d[p:p + 2])[0]
        p += 2 + lon_instr
        npts = fins[-1] + 1
        drapeaux = []
        while len(drapeaux) < npts:
            f = self.d[p]
            p += 1
            drapeaux.append(f)
            if f & 8:
                r = self.d[p]
                p += 1
                drapeaux.extend([f] * r)
        coords = []
        for axe, court, meme in ((0, 2, 16), (1, 4, 32)):
            v, vals = 0, []
            for f in drapeaux:
                if f & court:
                    dv = self.d[p]
                    p += 1
                    v += dv if f & meme else -dv
                elif not f & meme:
                    v += struct.unpack(">h", self.d[p:p + 2])[0]
                    p += 2
                vals.append(v)
            coords.append(vals)
        points = [(coords[0][i], coords[1][i], bool(drapeaux[i] & 1)) for i in range(npts)]
        res, debut = [], 0
        for fin in fins:
            res.append(points[debut:fin + 1])
            debut = fin + 1
        return res


def contour_en_segments(pts):
    """Quadratic TrueType contour -> list of ('M'|'L'|'Q', points)."""
    n = len(pts)
    if n == 0:
        return []
    # Start on an on-curve point (or the midpoint of two off-curve points).
    depart = next((i for i, p in enumerate(pts) if p[2]), None)
    if depart is None:
        a, b = pts[0], pts[1]
        pts = [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, True)] + pts[1:] + pts[:1]
        depart = 0
    pts = pts[depart:] + pts[:depart]
    segs = [("M", [pts[0][:2]])]
    controle = None
    for p in pts[1:] + pts[:1]:
        if p[2]:
            if controle is None:
                segs.append(("L", [p[:2]]))
            else:
                segs.append(("Q", [controle, p[:2]]))
                controle = None
        else:
            if controle is not None:
                milieu = ((controle[0] + p[0]) / 2, (controle[1] + p[1]) / 2)
                segs.append(("Q", [controle, milieu]))
            controle = p[:2]
    # Drop a closing line back onto the start point: Z closes the contour.
    if segs[-1][0] == "L" and segs[-1][1][0] == segs[0][1][0]:
        segs.pop()
    return segs


def main():
    police = Police(sys.argv[1] if len(sys.argv) > 1 else POLICE)
    lettres, x = [], 0
    for lettre in MOT:
        g = police.cmap[ord(lettre)]
        # Font units have y upward; the path has y downward.
        lettres.append([[(px + x, -py, on) for px, py, on in c] for c in police.contours(g)])
        x += police.avance(g)

    tous = [p for l in lettres for c in l for p in c]
    x0, x1 = min(p[0] for p in tous), max(p[0] for p in tous)
    y0, y1 = min(p[1] for p in tous), max(p[1] for p in tous)
    # Height decides the scale; the letters are widened by ELARGI and the width
    # left over is shared out as spacing between them, a wide-tracked wordmark.
    sy = (BAS - HAUT) / (y1 - y0)
    sx = sy * ELARGI
    espace = ((DROITE - GAUCHE) - (x1 - x0) * sx) / (len(lettres) - 1)
    contours = []
    for i, l in enumerate(lettres):
        for c in l:
            contours.append([(p[0] + i * espace / sx, p[1], p[2]) for p in c])
    x1 += (len(lettres) - 1) * espace / sx

    def transf(p):
        return (round(GAUCHE + (p[0] - x0) * sx, 1), round(HAUT + (p[1] - y0) * sy, 1))

    def nombre(v):
        t = ("%.1f" % v).rstrip("0").rstrip(".")
        return "0" if t == "-0" else t

    morceaux = []
    for c in contours:
        for cmd, pts in contour_en_segments(c):
            morceaux.append(cmd + " ".join(nombre(v) for p in pts for v in transf(p)))
        morceaux.append("Z")
    sys.stdout.write(" ".join(morceaux) + "\n")
    sys.stderr.write("contours %d, échelle x %.4f y %.4f\n" % (len(contours), sx, sy))


if __name__ == "__main__":
    main()
