/*
 * Checks our declaration of the engine's config struct against the library that reads it. The test
 * fills a config with marker values, asks the engine for a recognizer, captures what it prints on
 * standard error meanwhile and looks there for the markers beside their names. A member that is
 * missing, added or of the wrong size would shift those after it, so their markers would turn up
 * under other names or not at all.
 */
#include "worker/sherpa_onnx_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace wq::sherpa {
namespace {

// With `debug` set, the engine prints the config it read, each member under
// its own name. Setting members all over the struct to values of their own
// and finding each under its name proves our layout against the library;
// the missing model files then make the creation answer null.
TEST(SherpaOnnxApiTest, EngineReadsEveryMemberWhereWePutIt) {
  OfflineRecognizerConfig config;
  // Has to come before the assignments. Pointers left unset below are then null and numbers 0,
  // which the expected use_punct=False counts on.
  std::memset(&config, 0, sizeof config);
  config.feat_config.sample_rate = 16000;
  config.feat_config.feature_dim = 80;
  // The three paths differ, so two swapped members would show.
  config.model_config.transducer.encoder = "/nonexistent/encoder-mark.onnx";
  config.model_config.transducer.decoder = "/nonexistent/decoder-mark.onnx";
  config.model_config.transducer.joiner = "/nonexistent/joiner-mark.onnx";
  config.model_config.whisper.task = "task-mark";
  config.model_config.tokens = "/nonexistent/tokens-mark.txt";
  config.model_config.num_threads = 3;
  config.model_config.debug = 1;
  config.model_config.provider = "cpu";
  config.model_config.model_type = "nemo_transducer";
  config.model_config.sense_voice.language = "sense-mark";
  // The element at index 4 must be the one the engine prints as merged_decoder.
  config.model_config.moonshine[4] = "merged-mark";
  config.model_config.canary.tgt_lang = "canary-mark";
  config.model_config.canary.use_pnc = 1;
  config.model_config.funasr_nano.user_prompt = "prompt-mark";
  config.model_config.funasr_nano.seed = 4242;
  config.model_config.qwen3_asr.hotwords = "qwen-mark";
  config.model_config.qwen3_asr.max_new_tokens = 77;
  config.model_config.cohere_transcribe.language = "cohere-mark";
  config.model_config.cohere_transcribe.use_itn = 1;
  config.decoding_method = "greedy_search";
  config.max_active_paths = 7;
  // 2.5 and 0.25 are exact in binary, so they print without stray digits.
  config.hotwords_score = 2.5f;
  config.rule_fars = "fars-mark";
  config.blank_penalty = 0.25f;
  config.hr.lexicon = "lexicon-mark";

  ::testing::internal::CaptureStderr();
  // The call has to stand between the start and the end of the capture, since the config is
  // printed while it runs.
  const OfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(recognizer, nullptr);
  // EXPECT_EQ lets the test go on after a failure, so a recognizer that was created after all is
  // released here.
  if (recognizer) SherpaOnnxDestroyOfflineRecognizer(recognizer);

  // Two members are printed as language, so their values differ to tell them apart. Where a flag's
  // name could occur in several structs, the expected text includes its neighbour, as in
  // use_pnc=True right after canary-mark.
  for (const char* member : {"sampling_rate=16000",
                             "feature_dim=80",
                             "encoder_filename=\"/nonexistent/encoder-mark.onnx\"",
                             "decoder_filename=\"/nonexistent/decoder-mark.onnx\"",
                             "joiner_filename=\"/nonexistent/joiner-mark.onnx\"",
                             "task=\"task-mark\"",
                             "tokens=\"/nonexistent/tokens-mark.txt\"",
                             "num_threads=3",
                             "provider=\"cpu\"",
                             "model_type=\"nemo_transducer\"",
                             "language=\"sense-mark\"",
                             "merged_decoder=\"merged-mark\"",
                             "tgt_lang=\"canary-mark\", use_pnc=True",
                             "user_prompt=\"prompt-mark\"",
                             "seed=4242",
                             "hotwords=\"qwen-mark\"",
                             "max_new_tokens=77",
                             "language=\"cohere-mark\", use_punct=False, use_itn=True",
                             "decoding_method=\"greedy_search\"",
                             "max_active_paths=7",
                             "hotwords_score=2.5",
                             "blank_penalty=0.25",
                             "rule_fars=\"fars-mark\"",
                             "lexicon=\"lexicon-mark\""})
    EXPECT_THAT(printed, ::testing::HasSubstr(member));
}

}  // namespace
}  // namespace wq::sherpa
