#!/usr/bin/env bash
# Makes the tiny test movies in tests/fixtures/ and the bundled sample movie in resources/sample/.
# The outputs are committed; run this again only to change them. Everything is bit-exact and
# single-threaded, so the same ffmpeg makes the same bytes every time.
#
#   red-200x150.{avi,mov,mpg}      solid pure red, 2 s, with a quiet tone: pixels can be checked exactly
#   pattern-320x240.{avi,mov,mpg}  a moving test pattern, 2 s, with a tone
#   quadrants-320x240.mpg          still quarters: red, blue / yellow, cyan (where a crop lands), 2 s
#   checker-160x120.avi            one-pixel black and white squares without loss (FFV1), 2 s: each
#                                  pixel shown as a block at a whole-number scale, never blended
#   red-{720x480,704x480}-4x3.mpg  MPEG-2 with pixels narrower than square (NTSC DVD at 4:3), 1 s
#   red-352x240-4x3.avi            MPEG-4 part 2 in AVI, narrow pixels (VCD-style NTSC at 4:3), 1 s
#   red-720x576-16x9.mpg           MPEG-2 with pixels wider than square (PAL DVD at 16:9), 1 s
#   red-1280x720.mpg               MPEG-2 larger than standard definition, square pixels, 1 s
#   stuck-200x150.mov              red, no sound, its last frame stamped 1000 s late: a play that freezes
#   tone.mpg                       sound only (MPEG audio layer II in an MPEG program stream), 1 s
#   resources/sample/sample.mpg    a 6 s sample: moving colour pattern and a soft chord
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

quiet=(-hide_banner -loglevel error -y)
exact=(-threads 1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)

tone() {  # tone <seconds> <hertz> <volume>: a mono sine at 44.1 kHz
  echo "sine=frequency=$2:sample_rate=44100:duration=$1,volume=$3"
}


fixtures="$top/tests/fixtures"
sample="$top/resources/sample"
mkdir -p "$fixtures" "$sample"

# Per container: video codec, audio codec, muxer options. Red survives MPEG-4 part 2 and MPEG-1
# decoding within a level or two at this quality (4:2:0, flat colour, constant quantiser).
make_movie() {  # make_movie <out> <video source> <seconds> <quality options...>
  local out=$1 source=$2 seconds=$3; shift 3
  local codecs
  case "$out" in
    *.avi) codecs=(-c:v mpeg4 -vtag xvid -c:a mp2 -b:a 64k) ;;
    *.mov) codecs=(-c:v mpeg4 -c:a aac -b:a 32k) ;;
    *.mpg) codecs=(-c:v mpeg1video -c:a mp2 -b:a 64k -f mpeg) ;;
  esac
  ffmpeg "${quiet[@]}" -f lavfi -i "$source:duration=$seconds:rate=25" \
    -f lavfi -i "$(tone "$seconds" 440 0.1)" -shortest "${exact[@]}" \
    -pix_fmt yuv420p "$@" "${codecs[@]}" "$out"
}

for ext in avi mov mpg; do
  make_movie "$fixtures/red-200x150.$ext" "color=color=0xff0000:size=200x150" 2 -q:v 2 -g 25
  make_movie "$fixtures/pattern-320x240.$ext" "testsrc=size=320x240" 2 -b:v 250k -maxrate 250k -bufsize 500k -g 25
done

quarters="color=color=0xff0000:size=320x240:duration=2:rate=25"
quarters+=",drawbox=x=160:y=0:w=160:h=120:color=0x0000ff:t=fill"
quarters+=",drawbox=x=0:y=120:w=160:h=120:color=0xffff00:t=fill"
quarters+=",drawbox=x=160:y=120:w=160:h=120:color=0x00ffff:t=fill"
ffmpeg "${quiet[@]}" -f lavfi -i "$quarters" -f lavfi -i "$(tone 2 440 0.1)" -shortest "${exact[@]}" \
  -pix_fmt yuv420p -c:v mpeg1video -q:v 2 -g 25 -c:a mp2 -b:a 64k -f mpeg "$fixtures/quadrants-320x240.mpg"

ffmpeg "${quiet[@]}" -f lavfi -i "nullsrc=size=160x120:rate=10:duration=2,format=yuv420p,geq=lum='255*mod(X+Y,2)':cb=128:cr=128" \
  "${exact[@]}" -pix_fmt yuv420p -c:v ffv1 "$fixtures/checker-160x120.avi"

# Stored sizes whose pixels are not square: the aspect is written in the stream, the picture kept.
non_square() {  # non_square <out> <size> <sample aspect> <codec options...>
  local out=$1 size=$2 sar=$3; shift 3
  ffmpeg "${quiet[@]}" -f lavfi -i "color=color=0xff0000:size=$size:duration=1:rate=25,setsar=$sar" \
    "${exact[@]}" -pix_fmt yuv420p "$@" "$out"
}
non_square "$fixtures/red-720x480-4x3.mpg" 720x480 8/9 -c:v mpeg2video -q:v 2 -g 25 -f mpeg
non_square "$fixtures/red-704x480-4x3.mpg" 704x480 10/11 -c:v mpeg2video -q:v 2 -g 25 -f mpeg
non_square "$fixtures/red-352x240-4x3.avi" 352x240 10/11 -c:v mpeg4 -vtag xvid -q:v 2 -g 25
non_square "$fixtures/red-720x576-16x9.mpg" 720x576 64/45 -c:v mpeg2video -q:v 2 -g 25 -f mpeg
non_square "$fixtures/red-1280x720.mpg" 1280x720 1/1 -c:v mpeg2video -q:v 2 -g 25 -f mpeg

ffmpeg "${quiet[@]}" -f lavfi -i "color=color=0xff0000:size=200x150:duration=0.2:rate=25,setpts='if(eq(N,4),1000/TB,PTS)'" \
  "${exact[@]}" -fps_mode passthrough -pix_fmt yuv420p -c:v mpeg4 -q:v 2 "$fixtures/stuck-200x150.mov"

ffmpeg "${quiet[@]}" -f lavfi -i "$(tone 1 660 0.2)" "${exact[@]}" -c:a mp2 -b:a 64k -f mpeg "$fixtures/tone.mpg"

# The sample: a moving colour test pattern over a soft C major chord that fades in and out.
chord="aevalsrc=0.12*sin(2*PI*261.63*t)+0.09*sin(2*PI*329.63*t)+0.09*sin(2*PI*392.00*t):s=44100:d=6"
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=320x240:rate=25:duration=6" \
  -f lavfi -i "$chord,afade=t=in:d=1,afade=t=out:st=5:d=1" -shortest "${exact[@]}" \
  -pix_fmt yuv420p -c:v mpeg1video -b:v 700k -maxrate 700k -bufsize 1400k -g 25 \
  -c:a mp2 -b:a 128k -muxdelay 1 -muxpreload 1 -f mpeg "$sample/sample.mpg"

ls -l "$fixtures" "$sample"
