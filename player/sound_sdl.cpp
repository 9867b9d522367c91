#include "player/sound_sdl.h"

#include <SDL.h>
#include <dlfcn.h>

#include <mutex>
#include <string>

namespace wq {

namespace {

// Frames of every buffer the device asks for.
constexpr Uint16 BUFFER_FRAMES = 1024;
constexpr OutputConfig FALLBACK_MIX{.channels = 2, .rate = 48000, .format = SampleFormat::f32};
constexpr std::uint32_t LOWEST_RATE = 8000;
constexpr std::uint32_t HIGHEST_RATE = 192000;

// SDL's audio start-up and shut-down, and its table of open devices, are not
// safe from several threads at once; two players may use them together. The
// device callbacks never take this lock.
std::mutex sdl_audio_mutex;

// SDL keeps its error text in storage of the calling thread, which it frees
// only for threads it made itself. A thread of ours that calls SDL hands
// that storage back as it ends; otherwise each player's sound thread would
// leave its own behind.
struct ThreadStorageRelease {
  ~ThreadStorageRelease() { SDL_TLSCleanup(); }
};

void release_sdl_storage_at_thread_end() {
  thread_local ThreadStorageRelease release;
  (void)release;
}

// ALSA writes lines of its own on standard error while SDL looks for a
// device ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'" and
// more for every try on a machine without sound). They are its probing,
// not the outcome: SDL answers whether a device opened and why not, and the
// player says once that it plays silently. While SDL looks (its audio's
// start, the default device's look-up and the device's opening, each under
// `sdl_audio_mutex`), ALSA's error handler is one that keeps quiet, in the
// library SDL loads (the same one, by its name); then ALSA's own comes
// back, so that whatever else in the process uses ALSA is heard as before.
// Without ALSA there is nothing to quiet.
void alsa_keeps_quiet(const char*, int, const char*, int, const char*, ...) {}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

SetAlsaErrorHandler alsa_handler_setter() {
  static const SetAlsaErrorHandler setter = []() -> SetAlsaErrorHandler {
    // Kept loaded for the process: SDL's handle to it may come and go.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return nullptr;
    return reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  }();
  return setter;
}

// ALSA kept quiet for as long as it lives; taken under `sdl_audio_mutex`.
class QuietAlsa {
 public:
  QuietAlsa() : set_(alsa_handler_setter()) {
    if (set_) set_(alsa_keeps_quiet);
  }
  ~QuietAlsa() {
    if (set_) set_(nullptr);  // ALSA's default handler
  }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  SetAlsaErrorHandler set_;
};

// One initialisation of SDL's audio subsystem, counted by SDL.
class AudioSubsystem {
 public:
  static std::shared_ptr<AudioSubsystem> start() {
    release_sdl_storage_at_thread_end();
    std::lock_guard lock(sdl_audio_mutex);
    // The program handles its own signals; SDL's events, which come with
    // its audio, must not take SIGINT and SIGTERM over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const QuietAlsa quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    return std::shared_ptr<AudioSubsystem>(new AudioSubsystem());
  }
  ~AudioSubsystem() {
    std::lock_guard lock(sdl_audio_mutex);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  AudioSubsystem(const AudioSubsystem&) = delete;
  AudioSubsystem& operator=(const AudioSubsystem&) = delete;

 private:
  AudioSubsystem() = default;
};

SampleFormat from_sdl(SDL_AudioFormat format) {
  switch (format) {
    case AUDIO_S16SYS:
      return SampleFormat::i16;
    case AUDIO_S32SYS:
      return SampleFormat::i32;
    case AUDIO_U16SYS:
      return SampleFormat::u16;
    case AUDIO_F32SYS:
      return SampleFormat::f32;
    default:
      return SampleFormat::other;
  }
}

SDL_AudioFormat to_sdl(SampleFormat format) {
  switch (format) {
    case SampleFormat::i16:
      return AUDIO_S16SYS;
    case SampleFormat::i32:
      return AUDIO_S32SYS;
    case SampleFormat::u16:
      return AUDIO_U16SYS;
    default:
      return AUDIO_F32SYS;
  }
}

// What SDL's audio thread calls: the stream's callbacks, set before the
// device first plays.
struct CallbackTarget {
  StreamCallbacks callbacks;
};

void SDLCALL run_data_callback(void* target, Uint8* buffer, int length) {
  static_cast<CallbackTarget*>(target)->callbacks.data(
      std::span<std::byte>(reinterpret_cast<std::byte*>(buffer), static_cast<std::size_t>(length)));
}

class SdlStream final : public AudioStream {
 public:
  SdlStream(std::shared_ptr<AudioSubsystem> subsystem, SDL_AudioDeviceID device,
            std::unique_ptr<CallbackTarget> target, OutputConfig config)
      : subsystem_(std::move(subsystem)), device_(device), target_(std::move(target)), config_(config) {}
  ~SdlStream() override {
    // Closing waits for SDL's audio thread, so the callback target outlives it.
    std::lock_guard lock(sdl_audio_mutex);
    SDL_CloseAudioDevice(device_);
  }

  OutputConfig config() const override { return config_; }
  Result<void> play() override {
    std::lock_guard lock(sdl_audio_mutex);
    SDL_PauseAudioDevice(device_, 0);
    return {};
  }
  Result<void> pause() override {
    std::lock_guard lock(sdl_audio_mutex);
    SDL_PauseAudioDevice(device_, 1);
    return {};
  }
  bool lost() const override {
    std::lock_guard lock(sdl_audio_mutex);
    return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
  }

 private:
  std::shared_ptr<AudioSubsystem> subsystem_;
  SDL_AudioDeviceID device_;
  std::unique_ptr<CallbackTarget> target_;
  OutputConfig config_;
};

class SdlDevice final : public AudioDevice {
 public:
  explicit SdlDevice(std::shared_ptr<AudioSubsystem> subsystem) : subsystem_(std::move(subsystem)) {}

  Result<OutputConfig> default_config() override {
    char* name = nullptr;
    SDL_AudioSpec spec{};
    {
      std::lock_guard lock(sdl_audio_mutex);
      const QuietAlsa quiet;
      if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0) return FALLBACK_MIX;
    }
    SDL_free(name);
    if (spec.channels == 0 || spec.freq <= 0) return FALLBACK_MIX;
    const SampleFormat format = from_sdl(spec.format);
    // SDL converts from any format it knows; 8-bit and byte-swapped
    // devices are fed floats.
    return OutputConfig{.channels = spec.channels,
                        .rate = static_cast<std::uint32_t>(spec.freq),
                        .format = format == SampleFormat::other ? SampleFormat::f32 : format};
  }

  Result<std::vector<ConfigRange>> supported_ranges() override {
    auto mix = default_config();
    return std::vector<ConfigRange>{
        {.channels = 2, .min_rate = LOWEST_RATE, .max_rate = HIGHEST_RATE, .format = mix->format}};
  }

  Result<std::unique_ptr<AudioStream>> build_stream(
      const OutputConfig& config,
      const std::function<StreamCallbacks(const OutputConfig&)>& make_callbacks) override {
    auto target = std::make_unique<CallbackTarget>();
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(config.rate);
    wanted.format = to_sdl(config.format);
    wanted.channels = static_cast<Uint8>(config.channels);
    wanted.samples = BUFFER_FRAMES;
    wanted.callback = run_data_callback;
    wanted.userdata = target.get();
    SDL_AudioSpec obtained{};
    SDL_AudioDeviceID device = 0;
    {
      std::lock_guard lock(sdl_audio_mutex);
      const QuietAlsa quiet;
      device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                   SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE);
      if (device != 0 && from_sdl(obtained.format) == SampleFormat::other) {
        // A format we can't write: SDL converts from the one asked for instead.
        SDL_CloseAudioDevice(device);
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      }
      if (device == 0) return fail(std::string("open the sound device: ") + SDL_GetError());
    }
    const OutputConfig actual{.channels = obtained.channels,
                              .rate = static_cast<std::uint32_t>(obtained.freq),
                              .format = from_sdl(obtained.format)};
    // The device starts paused: no callback runs before this is set.
    target->callbacks = make_callbacks(actual);
    return std::unique_ptr<AudioStream>(new SdlStream(subsystem_, device, std::move(target), actual));
  }

 private:
  std::shared_ptr<AudioSubsystem> subsystem_;
};

class SdlHost final : public AudioHost {
 public:
  std::unique_ptr<AudioDevice> default_device() override {
    auto subsystem = AudioSubsystem::start();
    if (!subsystem) return nullptr;
    return std::make_unique<SdlDevice>(std::move(subsystem));
  }
};

}  // namespace

std::shared_ptr<AudioHost> sdl_audio_host() {
  return std::make_shared<SdlHost>();
}

}  // namespace wq
