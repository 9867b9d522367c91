#!/usr/bin/env bash
# Transcription worker throughput: seconds of audio per second of wall time
# for the processor worker on the tiny test model (worker/testing/
# make_tiny_model.py). The tiny model costs almost nothing, so the figure is
# the worker's own overhead: FFmpeg decoding, window cutting, feature
# extraction and the engine's calls. A real model adds its network on top.
#   bench/worker_throughput.sh [build folder] [minutes of audio]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
MINUTES=${2:-10}
WORKER=$BUILD/desktop/wrenquill-worker
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 "$ROOT/worker/testing/make_tiny_model.py" "$WORK/model"
espeak-ng -w "$WORK/speech.wav" "Streams of words fill the library, one recording at a time. \
Every word keeps its timing, so a search can find the moment it was said."
# Speech over and over, as AAC in an MP4 like a downloaded VOD's sound.
ffmpeg -hide_banner -nostdin -loglevel error -stream_loop -1 -i "$WORK/speech.wav" \
  -t $((MINUTES * 60)) -c:a aac -b:a 96k "$WORK/talk.m4a"

for batch in 1 4; do
  START=$(date +%s.%N)
  LINES=$("$WORKER" --model "$WORK/model" --provider cpu --batch "$batch" --ffmpeg ffmpeg "$WORK/talk.m4a" | wc -l)
  END=$(date +%s.%N)
  awk -v audio=$((MINUTES * 60)) -v start="$START" -v end="$END" -v batch="$batch" -v lines="$LINES" 'BEGIN {
    printf "worker (tiny model, batch %d): %.0f s of audio per second (%d s of audio in %.2f s, %d windows)\n",
      batch, audio / (end - start), audio, end - start, lines }'
done
