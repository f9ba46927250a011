// The private surroundings of one application test: XDG_DATA_HOME, HOME and TMPDIR point at fresh folders of its
// own TempDir (never the user's), the clock stands at a fixed time and the process's format settings are the
// German preset. Everything is restored when the object goes.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::app::testing {

class PrivateEnv {
 public:
  // The fixed "now" of every test: 2024-05-03 14:05:09.
  static rtl::TDateTime FixedNow() { return rtl::EncodeDateTime(2024, 5, 3, 14, 5, 9, 0); }

  PrivateEnv()
      : home_(root_ / "home"),
        data_(root_ / "data"),
        tmp_(root_ / "tmp"),
        xdg_env_("XDG_DATA_HOME"),
        home_env_("HOME"),
        tmp_env_("TMPDIR"),
        old_settings_(rtl::DefaultFormatSettings()) {
    for (const std::string& folder : {home_, data_, tmp_}) EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
    xdg_env_.Set(data_.c_str());
    home_env_.Set(home_.c_str());
    tmp_env_.Set(tmp_.c_str());
    rtl::SetTestClock(FixedNow());
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  }
  ~PrivateEnv() {
    rtl::ClearTestClock();
    rtl::SetDefaultFormatSettings(old_settings_);
  }
  PrivateEnv(const PrivateEnv&) = delete;
  PrivateEnv& operator=(const PrivateEnv&) = delete;

  const std::string& Root() const { return root_.path(); }
  const std::string& Home() const { return home_; }  // $HOME
  const std::string& Data() const { return data_; }  // $XDG_DATA_HOME
  const std::string& Tmp() const { return tmp_; }    // $TMPDIR
  std::string File(std::string_view name) const { return root_.File(name); }

 private:
  test_support::TempDir root_{"orvelle-app"};  // Holds every folder below.
  std::string home_;
  std::string data_;
  std::string tmp_;
  test_support::ScopedEnv xdg_env_;   // XDG_DATA_HOME as it was.
  test_support::ScopedEnv home_env_;  // HOME as it was.
  test_support::ScopedEnv tmp_env_;   // TMPDIR as it was.
  rtl::FormatSettings old_settings_;  // The process's format settings before.
};

}  // namespace orvelle::app::testing
