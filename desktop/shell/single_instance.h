#pragma once
// One running instance per user and library: the first start listens on an
// abstract unix socket named after the user, the product and its data folder;
// a later start connects, hands over the files it was started with, asks the
// first to bring its window forward, and ends. Both ends check that the peer
// runs as the same user, so another account cannot take over the name or poke
// the running program.

#include <functional>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace wq {

// The abstract socket name (without the leading NUL byte).
std::string single_instance_name(const std::string& identifier, const std::string& app_data_dir);

// The files a start was given: every argument after the program's name that
// is not an option, made absolute against `working_dir`. Empty arguments name
// no file and are left out.
std::vector<std::string> file_arguments(int argc, char** argv, const std::string& working_dir);

// Hands `files` over to the instance that holds the name and asks it to show
// itself; an error when none answered.
Result<void> hand_over_to_running_instance(const std::string& name, const std::vector<std::string>& files);

class SingleInstance {
 public:
  enum class Role { first, handed_over };
  // Called with the absolute paths a later start was given (maybe none).
  using SecondStart = std::function<void(std::vector<std::string> files)>;

  // Claims the name. `first`: this process is the running instance and calls
  // `on_second_start` on the GLib main context whenever another start hands
  // over. `handed_over`: another instance runs, took `files`, was asked to
  // show itself and answered; this process should end with status 0.
  static Result<SingleInstance> claim(const std::string& name, SecondStart on_second_start,
                                      const std::vector<std::string>& files = {});

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }

 private:
  SingleInstance(Role role, int listen_fd, SecondStart on_second_start);

  struct Listener;
  Role role_;
  Listener* listener_ = nullptr;  // owned; only for the first instance
};

}  // namespace wq
