/*
 * Describes the engine's memory layout and functions to the compiler. A config creates a
 * recognizer, which creates streams; a stream takes samples, is decoded alone or in a batch, and
 * then yields a result. Recognizer, stream and result each have their own destroy function. The
 * size and offset checks stop the build when an edit shifts a checked member.
 */
#pragma once
// Our declarations of the part of the sherpa-onnx 1.13.8 C API that the
// worker uses (libsherpa-onnx-c-api.so ships without a header). The config
// must match the library's layout byte for byte: a wrong offset makes the
// engine read another member or a garbage pointer. Every member is an
// int32_t, a float or a const char*; nested structs are laid out in place.
// Unused strings may be null, so callers zero the whole config first.

#include <cstddef>
#include <cstdint>

namespace wq::sherpa {

struct FeatureConfig {
  int32_t sample_rate;
  int32_t feature_dim;
};

struct TransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
};

// Four pointers and three 4-byte numbers make 44 bytes, padded to 48 because pointers need 8-byte
// alignment. The struct starts at 48 in the full config, so tdnn_model follows at 96.
struct WhisperModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  const char* task;
  int32_t tail_paddings;
  int32_t enable_token_timestamps;
  int32_t enable_segment_timestamps;
};

// 20 bytes of members, padded to 24.
struct SenseVoiceModelConfig {
  const char* model;
  const char* language;
  int32_t use_itn;
};

struct CanaryModelConfig {
  const char* encoder;
  const char* decoder;
  const char* src_lang;
  const char* tgt_lang;
  int32_t use_pnc;
};

struct FunAsrNanoModelConfig {
  const char* encoder_adaptor;
  const char* llm;
  const char* embedding;
  const char* tokenizer;
  const char* system_prompt;
  const char* user_prompt;
  int32_t max_new_tokens;
  float temperature;
  float top_p;
  int32_t seed;
  // The four numbers before this fill 16 bytes, so no gap arises here; the single number after it
  // leaves 4 bytes of padding before hotwords.
  const char* language;
  int32_t itn;
  const char* hotwords;
};

struct Qwen3AsrModelConfig {
  const char* conv_frontend;
  const char* encoder;
  const char* decoder;
  const char* tokenizer;
  int32_t max_total_len;
  int32_t max_new_tokens;
  float temperature;
  float top_p;
  // The fifth 4-byte number in a row, so 4 bytes of padding follow and hotwords lies at 56 in this
  // struct, which is 416 + 56 = 472 in the full config.
  int32_t seed;
  const char* hotwords;
};

struct CohereTranscribeModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  int32_t use_punct;
  int32_t use_itn;
};

// Has room for many kinds of model, of which the worker fills in only the transducer paths,
// tokens, num_threads, provider and model_type. The other members must stay, in this order,
// because they hold the later ones at their offsets.
struct ModelConfig {
  TransducerModelConfig transducer;
  const char* paraformer_model;
  const char* nemo_ctc_model;
  WhisperModelConfig whisper;
  const char* tdnn_model;
  const char* tokens;
  // This and debug share 8 bytes, from 112 to 120, so provider follows without a gap.
  int32_t num_threads;
  int32_t debug;
  const char* provider;    // "cpu" or "cuda"
  const char* model_type;  // "nemo_transducer"
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* telespeech_ctc;
  SenseVoiceModelConfig sense_voice;
  // An array has the same layout as five pointers in a row: 40 bytes, from 184 to 224 in the full
  // config.
  const char* moonshine[5];     // preprocessor, encoder, uncached, cached and merged decoders
  const char* fire_red_asr[2];  // encoder, decoder
  const char* dolphin_model;
  const char* zipformer_ctc_model;
  CanaryModelConfig canary;
  const char* wenet_ctc_model;
  const char* omnilingual_model;
  const char* medasr_model;
  FunAsrNanoModelConfig funasr_nano;
  const char* fire_red_asr_ctc_model;
  Qwen3AsrModelConfig qwen3_asr;
  CohereTranscribeModelConfig cohere_transcribe;
};

struct LanguageModelConfig {
  const char* model;
  float scale;
};

struct HomophoneReplacerConfig {
  const char* dict_dir;
  const char* lexicon;
  const char* rule_fsts;
};

struct OfflineRecognizerConfig {
  FeatureConfig feat_config;
  ModelConfig model_config;
  LanguageModelConfig lm_config;
  const char* decoding_method;  // "greedy_search"
  // Lies at 536 and is followed by 4 bytes of padding, so hotwords_file starts at 544.
  int32_t max_active_paths;
  const char* hotwords_file;
  float hotwords_score;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  HomophoneReplacerConfig hr;
};

// The numbers assume 8-byte pointers, so a 32-bit build stops here. They compare these
// declarations with written-down offsets, not with the library, so another library version needs
// both checked again.
static_assert(sizeof(OfflineRecognizerConfig) == 608);
static_assert(offsetof(OfflineRecognizerConfig, model_config.transducer.encoder) == 8);
static_assert(offsetof(OfflineRecognizerConfig, model_config.tdnn_model) == 96);
static_assert(offsetof(OfflineRecognizerConfig, model_config.tokens) == 104);
static_assert(offsetof(OfflineRecognizerConfig, model_config.provider) == 120);
static_assert(offsetof(OfflineRecognizerConfig, model_config.model_type) == 128);
// The checks are spread out to narrow down a mistake: if model_type holds and this one fails, the
// wrong member lies between 128 and 256.
static_assert(offsetof(OfflineRecognizerConfig, model_config.canary) == 256);
static_assert(offsetof(OfflineRecognizerConfig, model_config.funasr_nano) == 320);
static_assert(offsetof(OfflineRecognizerConfig, model_config.qwen3_asr.hotwords) == 472);
static_assert(offsetof(OfflineRecognizerConfig, lm_config) == 512);
static_assert(offsetof(OfflineRecognizerConfig, decoding_method) == 528);
static_assert(offsetof(OfflineRecognizerConfig, blank_penalty) == 576);
static_assert(offsetof(OfflineRecognizerConfig, hr) == 584);

// The arrays belong to the result and go with it when it is destroyed, so what is to be kept must
// be copied out first, as words_of_result does with the token texts.
struct OfflineRecognizerResult {
  const char* text;
  float* timestamps;  // seconds from the stream's first sample, one per token
  // Also the length of tokens_arr, timestamps and, when present, durations. Four bytes of padding
  // follow, which puts tokens at 24.
  int32_t count;      // tokens
  const char* tokens;
  const char* const* tokens_arr;
  const char* json;
  const char* lang;
  const char* emotion;
  const char* event;
  float* durations;  // seconds, one per token; may be null
  float* ys_log_probs;
  const float* segment_timestamps;
  const float* segment_durations;
  const char* segment_texts;
  const char* const* segment_texts_arr;
  int32_t segment_count;
};

static_assert(offsetof(OfflineRecognizerResult, durations) == 72);
static_assert(sizeof(OfflineRecognizerResult) == 128);

// Opaque handles: they are declared but not defined, so code can hold and pass pointers to them
// but can't look inside or delete them.
struct OfflineRecognizer;
struct OfflineStream;

}  // namespace wq::sherpa

extern "C" {

// May return null or throw a C++ exception, despite being a C function, so callers must handle
// both. C linkage matches by name alone: a wrong parameter type in these declarations would still
// link.
wq::sherpa::OfflineRecognizer* SherpaOnnxCreateOfflineRecognizer(
    const wq::sherpa::OfflineRecognizerConfig* config);
void SherpaOnnxDestroyOfflineRecognizer(const wq::sherpa::OfflineRecognizer* recognizer);
wq::sherpa::OfflineStream* SherpaOnnxCreateOfflineStream(const wq::sherpa::OfflineRecognizer* recognizer);
void SherpaOnnxDestroyOfflineStream(const wq::sherpa::OfflineStream* stream);
// The last argument counts samples, not bytes.
void SherpaOnnxAcceptWaveformOffline(const wq::sherpa::OfflineStream* stream, int32_t sample_rate,
                                     const float* samples, int32_t n);
void SherpaOnnxDecodeOfflineStream(const wq::sherpa::OfflineRecognizer* recognizer,
                                   const wq::sherpa::OfflineStream* stream);
// Takes an array of n stream pointers. The results are then fetched stream by stream, as after a
// single decode.
void SherpaOnnxDecodeMultipleOfflineStreams(const wq::sherpa::OfflineRecognizer* recognizer,
                                            const wq::sherpa::OfflineStream** streams, int32_t n);
// The caller owns the returned result and hands it back to the destroy function below.
const wq::sherpa::OfflineRecognizerResult* SherpaOnnxGetOfflineStreamResult(
    const wq::sherpa::OfflineStream* stream);
void SherpaOnnxDestroyOfflineRecognizerResult(const wq::sherpa::OfflineRecognizerResult* result);

}  // extern "C"
