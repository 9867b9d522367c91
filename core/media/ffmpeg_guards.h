#pragma once
// The input guards every FFmpeg run of the program reads media through: a
// fixed list of containers, the decoders the caller allows, and the protocols
// the input may use (local files only, or plain HTTP over TCP only for our own
// loopback media server), so a crafted file or playlist cannot make FFmpeg
// open other files, reach the network, or run a decoder nobody needs.

#include <string_view>

#include "core/process/tool_command.h"

namespace wq {

// The containers FFmpeg may open (the value of -format_whitelist).
inline constexpr std::string_view MEDIA_CONTAINERS =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,flv,mp3,aac,wav,flac,ogg";

// Decoders of audio-only runs.
inline constexpr std::string_view AUDIO_DECODERS =
    "aac,aac_fixed,aac_latm,mp3,mp3float,mp2,mp2float,mp1,mp1float,opus,libopus,vorbis,libvorbis,flac,alac,"
    "ac3,ac3_fixed,eac3,dca,truehd,mlp,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,"
    "pcm_f32be,pcm_f64le,pcm_u8,pcm_alaw,pcm_mulaw";

// Decoders of runs that read pictures; runs that need both pass the audio
// list, a comma, then this one.
inline constexpr std::string_view VIDEO_DECODERS =
    "h264,hevc,vp8,libvpx,vp9,libvpx-vp9,av1,libdav1d,libaom-av1,mpeg4,msmpeg4v3,msmpeg4v2,mpeg2video,"
    "mpeg1video,mjpeg,png,theora,vc1,wmv3,prores,dnxhd";

// The protocols an input may use: "http,tcp" for an input on our loopback
// media server ("http://127.0.0.1:" and a port), "file" for anything else.
// The two exclude each other.
std::string_view input_protocols(std::string_view input);

// Appends the guards (containers, the given decoders, the input's protocols)
// to the command; call it before the command's `-i`.
ToolCommand& ffmpeg_input_guards(ToolCommand& command, std::string_view decoders, std::string_view input);

}  // namespace wq
