// A stage for the main window: a temporary folder posing as the executable's folder (settings file
// and Lang/ go there), the ANSI code page pinned, the mutex folder private to the test, the
// scripted dialog host and an application object titled as the tool's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ScriptedDialogHost.h"
#include "TempDir.h"
#include "app/VXFL_MAIN.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/os/text/ustring.h"

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest();
  ~MainWindowTest() override;

  // The executable's folder and path as the window sees them.
  std::filesystem::path ExeDir() const { return dir_ / "app"; }
  UnicodeString ExePath() const;

  // Writes text under the executable's folder as UTF-16 LE with the FF FE mark; "\n" in text
  // becomes CR LF.
  void WriteUtf16(const std::string& relative, const std::u16string& text) const;
  void WriteBytes(const std::string& relative, const std::string& bytes) const;
  std::string ReadBytes(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  // The language file Lang/1252.ini with every key of the main window and a few messages.
  void WriteStandardLangFile() const;

  // Makes the main window (T is TVXFL_MAIN or a test subclass of it) through CreateForm.
  template <class T = TVXFL_MAIN>
  T* MakeMain() {
    T* form = nullptr;
    app_->CreateForm(form);
    return form;
  }

  testing_support::TempDir dir_{"main"};
  ScriptedDialogHost host_;
  std::unique_ptr<os::ScopedDialogHost> scope_;
  std::unique_ptr<TApplication> app_;
};
