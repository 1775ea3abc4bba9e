#!/bin/sh
# Writes fondEditeur.jpg, the editor's background picture: 2080 x 1424 (twice
# the window), dark, baseline JPEG with 4:2:0 chroma. A warm near-black, lighter
# toward the top where the header sits, with a fine grain that keeps the
# gradient from banding. Needs ImageMagick; the seed makes the grain repeatable.
set -e
cd "$(dirname "$0")"
convert -size 3400x2800 radial-gradient:'#29241c'-'#0a0908' \
    -gravity north -crop 2080x1424+0+500 +repage \
    -seed 1040 -attenuate 0.15 +noise Gaussian \
    -colorspace sRGB -type TrueColor -strip \
    -sampling-factor 2x2,1x1,1x1 -interlace none -quality 80 \
    fondEditeur.jpg
