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
#   stuck-200x150.mov              red, no sound, its last frame stamped 1000 s late: a picture held
#   tone.mpg                       sound only (MPEG audio layer II in an MPEG program stream), 1 s
#   resources/sample/sample.mpg    a 6 s sample: moving colour pattern and a soft chord
#
# With --table DIR it makes instead the movies of the end-to-end movie table
# (tests/e2e/test_movie_table.py) into DIR: not committed, the test makes them in the build tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

quiet=(-hide_banner -loglevel error -y)
exact=(-threads 1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)

tone() {  # tone <seconds> <hertz> <volume>: a mono sine at 44.1 kHz
  echo "sine=frequency=$2:sample_rate=44100:duration=$1,volume=$3"
}

# ---------------------------------------------------------------------------------------------
# The movie table: one movie per row of tests/e2e/test_movie_table.py, which says what each
# must show. Pictures of flat colours, so that what the screen should show can be worked out:
# quarters red, blue / yellow, cyan (their meeting point shows where a cut or a turn lands),
# grey quarters white, grey / grey, white for the grey formats, flat red. Most are 2 s at 10
# pictures a second, with a tone (ffmpeg's sine, an eighth of full scale: loud enough for the
# tests to hear when it starts); the sound rows and the slideshow are longer.

quarters() {  # quarters <size> <rate> <seconds>: red, blue / yellow, cyan
  local w=${1%x*} h=${1#*x}
  local hw=$((w / 2)) hh=$((h / 2))
  echo "color=color=0xff0000:size=$1:rate=$2:duration=$3,format=rgb24,drawbox=x=$hw:y=0:w=$((w - hw)):h=$hh:color=0x0000ff:t=fill,drawbox=x=0:y=$hh:w=$hw:h=$((h - hh)):color=0xffff00:t=fill,drawbox=x=$hw:y=$hh:w=$((w - hw)):h=$((h - hh)):color=0x00ffff:t=fill"
}

grey_quarters() {  # grey_quarters <size> <rate> <seconds>: white, grey / grey, white
  local w=${1%x*} h=${1#*x}
  local hw=$((w / 2)) hh=$((h / 2))
  echo "color=color=0xffffff:size=$1:rate=$2:duration=$3,format=rgb24,drawbox=x=$hw:y=0:w=$((w - hw)):h=$hh:color=0x808080:t=fill,drawbox=x=0:y=$hh:w=$hw:h=$((h - hh)):color=0x808080:t=fill"
}

palette() {  # palette <source>: its colours in a palette of their own (exact: they are few)
  echo "$1,split[a][b];[a]palettegen=max_colors=4:reserve_transparent=0:stats_mode=single[p];[b][p]paletteuse=dither=none:new=1[out0]"
}

make_table() {
  local dir=$1
  mkdir -p "$dir"
  local q2 q3
  q2=$(quarters 320x240 10 2)
  q3=$(quarters 320x240 10 3)
  # movie <file> <picture source or -> <sound: seconds or -> <options...>
  movie() {
    local out=$1 picture=$2 sound=$3; shift 3
    local inputs=()
    [ "$picture" = - ] || inputs+=(-f lavfi -i "$picture")
    [ "$sound" = - ] || inputs+=(-f lavfi -i "$(tone "$sound" 440 1)")
    ffmpeg "${quiet[@]}" "${inputs[@]}" -map_metadata -1 "$@" "$dir/$out"
  }

  # Pixel formats, as the decoder hands them over.
  movie fmt-yuv420p.avi "$q2" 2 -pix_fmt yuv420p -c:v mpeg4 -vtag xvid -q:v 2 -c:a mp2 -b:a 64k
  movie fmt-yuvj420p.avi "$q2" 2 -pix_fmt yuvj420p -c:v mjpeg -q:v 2 -c:a pcm_s16le
  movie fmt-yuv422p.mov "$q2" 2 -pix_fmt yuv422p -c:v libx264 -crf 10 -c:a aac -b:a 64k
  movie fmt-yuv444p.mov "$(quarters 200x150 10 2)" 2 -pix_fmt yuv444p -c:v libx264 -crf 10 -c:a aac -b:a 64k
  movie fmt-yuv420p10le.mov "$q2" 2 -pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=error -crf 10 -tag:v hvc1 -c:a aac -b:a 64k
  movie fmt-nv12.avi "$(quarters 160x120 10 2)" 2 -pix_fmt nv12 -c:v rawvideo -c:a pcm_s16le
  movie fmt-rgb24.mov "$(quarters 200x150 10 2)" 2 -pix_fmt rgb24 -c:v qtrle -c:a pcm_s16be
  movie fmt-bgr0.avi "$(quarters 200x150 10 2)" 2 -pix_fmt bgr0 -c:v zmbv -c:a pcm_s16le
  movie fmt-pal8-rle.mov "$(grey_quarters 320x240 10 2)" 2 -pix_fmt gray -c:v qtrle -c:a pcm_s16be
  movie fmt-pal8-graphics.mov "$(palette "$q2")" 2 -c:v smc -c:a pcm_s16be
  movie fmt-pal8-dib.avi "$(palette "$q2")" 2 -c:v rawvideo -c:a pcm_u8
  movie fmt-gray.avi "$(grey_quarters 320x240 10 2)" 2 -pix_fmt gray -c:v rawvideo -c:a pcm_s16le
  # The right half transparent: its alpha is ignored, the colour underneath shows.
  movie fmt-yuva420p.avi "$q2,format=yuva420p,drawbox=x=160:y=0:w=160:h=240:color=black@0:t=fill:replace=1,drawbox=x=160:y=0:w=160:h=120:color=0x0000ff@0:t=fill:replace=1,drawbox=x=160:y=120:w=160:h=120:color=0x00ffff@0:t=fill:replace=1" \
    2 -pix_fmt yuva420p -c:v ffv1 -c:a pcm_s16le
  movie fmt-rgb555.avi "$q2" 2 -c:v msvideo1 -c:a adpcm_ms
  movie fmt-yuv410p.mov "$q2" 2 -c:v svq1 -c:a pcm_s16be

  # Odd sizes.
  movie size-1x1.mov "color=color=0xff0000:size=2x2:rate=10:duration=2,format=rgb24,crop=1:1:0:0" 2 -c:v qtrle -c:a aac -b:a 64k
  movie size-2x2.avi "$(quarters 2x2 10 2)" 2 -pix_fmt bgr24 -c:v rawvideo -c:a pcm_s16le
  movie size-321x241.mov "$(quarters 321x241 10 2)" 2 -pix_fmt yuv444p -c:v libx264 -crf 10 -c:a aac -b:a 64k
  # The large pictures without loss: where their quarters meet is where the cut lands. Their
  # colours are tagged with the BT.601 matrix FFmpeg converts them with: untagged, a picture of
  # this size is taken for BT.709.
  local bt601=(-colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m)
  movie size-4096x2160.mov "$(quarters 4096x2160 10 2)" 2 "${bt601[@]}" -pix_fmt yuv420p -c:v libx265 -x265-params log-level=error:lossless=1 -preset ultrafast -tag:v hvc1 -c:a aac -b:a 64k

  # Codecs in the containers, with the sound each usually carries.
  movie codec-mpeg1.mpg "$(quarters 320x240 25 2)" 2 -pix_fmt yuv420p -c:v mpeg1video -q:v 2 -c:a mp2 -b:a 64k -f mpeg
  movie codec-mpeg2.mpg "$(quarters 640x480 25 2)" 2 -pix_fmt yuv420p -c:v mpeg2video -q:v 2 -c:a ac3 -b:a 96k -f vob
  movie codec-mpeg2-interlaced.mpg "$(quarters 720x480 30000/1001 2),setsar=8/9,setfield=tff" 2 \
    -pix_fmt yuv420p -c:v mpeg2video -q:v 2 -flags +ildct+ilme -top 1 -aspect 4:3 -c:a mp2 -b:a 64k -f mpeg
  movie codec-mpeg4.mov "$q2" 2 -pix_fmt yuv420p -c:v mpeg4 -q:v 2 -c:a aac -b:a 64k
  movie codec-mpeg4-352x288.avi "$(quarters 352x288 10 2)" 2 -pix_fmt yuv420p -c:v mpeg4 -vtag DX50 -q:v 2 -c:a libmp3lame -b:a 64k
  movie codec-msmpeg4v3.avi "$q2" 2 -c:v msmpeg4 -q:v 2 -c:a libmp3lame -b:a 64k
  movie codec-msmpeg4v2.avi "$q2" 2 -c:v msmpeg4v2 -q:v 2 -c:a adpcm_ima_wav
  movie codec-wmv2.avi "$q2" 2 -c:v wmv2 -q:v 2 -c:a pcm_s16le
  movie codec-h264.mov "$q2" 2 -pix_fmt yuv420p -c:v libx264 -crf 10 -c:a aac -b:a 64k
  movie codec-h264.avi "$q2" 2 -pix_fmt yuv420p -c:v libx264 -crf 10 -c:a libmp3lame -b:a 64k
  movie codec-hevc.mov "$q2" 2 -pix_fmt yuv420p -c:v libx265 -x265-params log-level=error -crf 10 -tag:v hvc1 -c:a aac -b:a 64k
  movie codec-vp9.avi "$q2" 2 -pix_fmt yuv420p -c:v libvpx-vp9 -crf 10 -b:v 0 -c:a pcm_s16le
  movie codec-mjpeg.mov "$q2" 2 -pix_fmt yuvj422p -c:v mjpeg -q:v 2 -c:a pcm_mulaw
  movie codec-dv-ntsc.avi "$(quarters 720x480 30000/1001 2),setsar=8/9" 2 -pix_fmt yuv411p -c:v dvvideo -aspect 4:3 -ar 48000 -c:a pcm_s16le
  movie codec-dv-pal.mov "$(quarters 720x576 25 2),setsar=16/15" 2 -pix_fmt yuv420p -c:v dvvideo -aspect 4:3 -ar 48000 -c:a pcm_s16le
  movie codec-cinepak.avi "$q2" 2 -c:v cinepak -c:a pcm_u8
  movie codec-cinepak.mov "$q2" 2 -c:v cinepak -c:a adpcm_ima_qt
  movie codec-h263.mov "$(quarters 176x144 10 2)" 2 -c:v h263 -q:v 2 -c:a pcm_s16be
  movie codec-png.mov "$q2" 2 -c:v png -c:a alac
  movie codec-prores.mov "$q2" 2 -c:v prores_ks -c:a pcm_s24le
  movie codec-huffyuv.avi "$q2" 2 -c:v huffyuv -c:a pcm_s16le

  # Turned: a phone's picture is stored as the camera took it, with a display matrix saying how
  # to show it (-metadata rotate: turned anticlockwise by that many degrees, as FFmpeg reads it).
  movie turn-none.mov "$q2" 2 -pix_fmt yuv420p -c:v libx264 -crf 10 -c:a aac -b:a 64k
  local angle
  for angle in 90 180 270; do
    ffmpeg "${quiet[@]}" -i "$dir/turn-none.mov" -c copy -metadata:s:v:0 rotate=$angle "$dir/turn-$angle.mov"
  done
  # A mirror image (a front camera's): the matrix of a left-right flip, written over the track's.
  cp "$dir/turn-none.mov" "$dir/turn-mirrored.mov"
  python3 - "$dir/turn-mirrored.mov" 320 <<'PY'
import struct, sys
path, width = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as f:
    data = f.read()
    at = data.index(b"tkhd") + 4  # the version byte; the first track is the picture's
    version = data[at]
    at += 4 + (28 if version == 1 else 16) + 16  # flags, times, duration, reserved, layer...
    f.seek(at)
    f.write(struct.pack(">9i", -65536, 0, 0, 0, 65536, 0, width << 16, 0, 1 << 30))
PY

  # Pixels not square: an NTSC video CD, 352 x 240 with pixels 200:219 wide, shows as 320 x 240.
  movie vcd-ntsc.mpg "$(quarters 352x240 30000/1001 2),setsar=200/219" 2 -target ntsc-vcd
  # Larger than the window: cut, centred.
  movie large-1280x720.mov "$(quarters 1280x720 10 2)" 2 "${bt601[@]}" -pix_fmt yuv420p -c:v libx264 -preset veryfast -qp 0 -c:a aac -b:a 64k
  movie large-1920x1080.mov "$(quarters 1920x1080 10 2)" 2 "${bt601[@]}" -pix_fmt yuv420p -c:v libx264 -preset veryfast -qp 0 -c:a aac -b:a 64k

  # Irregular picture times: 0.15 s and 0.05 s in turn, 2 s in all.
  movie timing-variable-rate.mov "$q2,settb=1/1000,setpts='(N*100+50*mod(N,2))/(1000*TB)'" 2 \
    -fps_mode passthrough -pix_fmt yuv420p -c:v mpeg4 -q:v 2 -c:a aac -b:a 64k
  # A slideshow: one picture every 10 s, red then blue, no sound.
  movie timing-slideshow.avi "color=color=0xff0000:size=200x150:rate=0.1:duration=20,drawbox=x=0:y=0:w=200:h=150:color=0x0000ff:t=fill:enable='gte(t,10)'" - \
    -pix_fmt yuv420p -c:v mpeg4 -q:v 2
  # One picture and 3 s of sound.
  movie timing-still-with-sound.mov "$(quarters 320x240 10 0.1)" 3 -c:v png -c:a aac -b:a 64k
  # Sound and nothing else, 3 s.
  movie timing-sound-only.mpg - 3 -c:a mp2 -b:a 64k -f mpeg
  movie timing-sound-only.avi - 3 -c:a pcm_s16le
  # The sound 3 s, the picture 1 s; and the other way round.
  movie timing-sound-longer.avi "$(quarters 320x240 10 1)" 3 -pix_fmt yuv420p -c:v mpeg4 -q:v 2 -c:a mp2 -b:a 64k
  movie timing-picture-longer.mov "$q3" 1 -pix_fmt yuv420p -c:v mpeg4 -q:v 2 -c:a aac -b:a 64k
}

if [ "${1:-}" = --table ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --table DIR" >&2; exit 2; }
  make_table "$2"
  exit 0
fi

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
