#include "desktop/shell/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

constexpr const char* kFileManagerXml = R"(
<node>
  <interface name='org.freedesktop.FileManager1'>
    <method name='ShowItems'>
      <arg type='as' name='uris' direction='in'/>
      <arg type='s' name='startup_id' direction='in'/>
    </method>
  </interface>
</node>)";

// A file manager on a private session bus that records what it was asked.
class FileManagerOnPrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    context_ = g_main_context_new();
    service_ = std::thread([this] { serve(); });
    while (!owned_) std::this_thread::yield();
  }
  void TearDown() override {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    service_.join();
    g_main_context_unref(context_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  void serve() {
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // A connection of the service's own, so the test's shared session-bus
    // connection is not kept alive by the name and the object.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FileManagerOnPrivateBus*>(data);
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          g_variant_get(parameters, "(as&s)", &uris, &startup);
          const gchar* uri = nullptr;
          while (g_variant_iter_next(uris, "&s", &uri)) self->shown_ += std::string(uri) + "\n";
          g_variant_iter_free(uris);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    guint object = g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                     info->interfaces[0], &vtable, this, nullptr, nullptr);
    guint name = g_bus_own_name_on_connection(
        connection, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<FileManagerOnPrivateBus*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
  }

  GTestDBus* bus_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread service_;
  std::atomic<bool> owned_ = false;
  std::string shown_;
};

TEST_F(FileManagerOnPrivateBus, RevealAsksTheFileManagerToShowTheFile) {
  auto revealed = reveal_item("/tmp/some folder/library.sqlite");
  ASSERT_TRUE(revealed) << revealed.error().text();
  EXPECT_EQ(shown_, "file:///tmp/some%20folder/library.sqlite\n");
}

// A desktop with neither a file manager on its session bus nor a program
// that opens folders (a bare window manager): the answer names the folder
// to go to first, with the home as "~", so that a line cut short still
// shows it, and nothing else happens.
TEST(RevealWithoutAFileManager, SaysWhichFolderHoldsTheFile) {
  testing::TempDir home;
  const std::string nothing = (home / "nothing").string();
  std::filesystem::create_directories(nothing);
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv data_home("XDG_DATA_HOME", nothing);
  testing::ScopedEnv data_dirs("XDG_DATA_DIRS", nothing);
  testing::ScopedEnv config_home("XDG_CONFIG_HOME", nothing);
  testing::ScopedEnv config_dirs("XDG_CONFIG_DIRS", nothing);
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  const auto folder = home / "Videos" / "Wrenquill" / "clips";
  std::filesystem::create_directories(folder);
  testing::write_file(folder / "Harbour notes.mp4", "clip");
  auto revealed = reveal_item((folder / "Harbour notes.mp4").string());
  g_test_dbus_down(bus);
  g_object_unref(bus);
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error().text(),
            "The file is in ~/Videos/Wrenquill/clips: no file manager is set up here to show it.");
  // The file was copied nowhere.
  std::size_t copies = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
    copies += entry.path().extension() == ".mp4";
  EXPECT_EQ(copies, 1u);
}

// A desktop without a program that opens web links: the answer says so and
// names the link to open, not GLib's "Operation not supported".
TEST(OpenWithoutABrowser, SaysWhichLinkToOpen) {
  testing::TempDir home;
  const std::string nothing = (home / "nothing").string();
  std::filesystem::create_directories(nothing);
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv data_home("XDG_DATA_HOME", nothing);
  testing::ScopedEnv data_dirs("XDG_DATA_DIRS", nothing);
  testing::ScopedEnv config_home("XDG_CONFIG_HOME", nothing);
  testing::ScopedEnv config_dirs("XDG_CONFIG_DIRS", nothing);
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  auto opened = open_url("https://127.0.0.1/");
  g_test_dbus_down(bus);
  g_object_unref(bus);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(),
            "No program here opens web links, so open https://127.0.0.1/ in a browser.");
}

}  // namespace
}  // namespace wq
