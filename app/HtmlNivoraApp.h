// The application object: prepares the process, builds the paths, reads the remembered account,
// makes sure that one instance runs (a later start raises the running one and hands it the issue
// it was asked to open), lets a newer installed program copy take over or installs this copy's
// components, asks for a login when no account is remembered, and runs the main window.
#pragma once

#include "app/HtmlNivoraDlg.h"
#include "app/MainWindowParts.h"
#include "platform/instance.h"

#include <memory>
#include <string>
#include <vector>

// The start-up steps that belong to the program file itself (its hand-over and components).
class IAppStartup {
 public:
  virtual ~IAppStartup() = default;
  // False when a newer installed program copy was started and this process should end.
  virtual bool CheckReaderVersion() = 0;
  // Installs the skin, the page data, the reader movie and the icons where missing or older.
  virtual void ExtractSharedResources() = 0;
  // True once for an issue the program file carries and asks to be opened at its first start.
  virtual bool IsFirstOpenOfSelf() = 0;
  // The running program file's full path.
  virtual std::string OwnProgramPath() = 0;
};

// How a start ended.
enum class StartOutcome {
  Running,         // not ended yet
  NoDisplay,       // the windowing system could not be reached
  Forwarded,       // another instance runs: it was raised (and handed the issue)
  NoAnswer,        // another instance holds the lock but never answered: said so, ended
  HandedOver,      // a newer installed copy took over
  LoginCancelled,  // no account and the login dialog was cancelled
  Ended,           // the main window ran and ended
};
// The outcome's name, for messages and tests.
const char* to_string(StartOutcome outcome);

// Tunables of the start-up; defaults are the production values.
struct AppTunables {
  platform::instance::InstanceTunables instance;  // where the lock and the channel live
  MainWindowTunables window;                      // handed to the main window
};

class CHtmlNivoraApp {
 public:
  // The single-instance name: the lock, the channel and the main window's mark.
  static constexpr char kInstanceName[] = "muravel3.0";

  CHtmlNivoraApp(IMainWindowParts& parts, IMainWindowServices& services, IAppStartup& startup,
                 AppTunables tunables = {});
  ~CHtmlNivoraApp();

  // The command line's "-p <path>" text: "-p" and the path as one argument or as two; empty
  // when there is none.
  static std::string CommandLineOf(const std::vector<std::string>& args);
  // The "-p <path>" text with a relative path made absolute against `currentFolder`, so that a
  // running instance, whose folder is another, finds the file; any other text as it is.
  static std::string AbsoluteCommandLine(const std::string& commandLine,
                                         const std::string& currentFolder);

  // The start-up sequence in its order, on the user-interface thread; always false (the process
  // then ends). `args` are the program's arguments without its name.
  bool InitInstance(const std::vector<std::string>& args);
  // What the single-instance check found.
  enum class InstanceCheck {
    First,     // this start holds the lock (or no lock file can be made anywhere): it runs
    Raised,    // another instance runs and was raised
    NoAnswer,  // another instance holds the lock and never answered within the hand-over time
  };
  // Takes the instance lock (in the application folder when the runtime folder cannot hold
  // it). A held lock means a live holder: its answer is awaited (tried again while it is not
  // listening yet, for the hand-over time), and if the holder ends meanwhile this start takes
  // the lock. Never two instances at once.
  InstanceCheck FindRunningInstance();
  // True to go on: an account is remembered, or the login dialog left one.
  bool CheckLoginAtStart();

  // How the start ended.
  StartOutcome Outcome() const { return m_outcome; }
  // The window skin file chosen by the client mode ("WinSkin.xml" or "WinSkin2.xml").
  const std::string& SkinFile() const { return m_skinFile; }
  // The main window while it runs.
  CHtmlNivoraDlg* MainDialog() const { return m_dlg.get(); }

 private:
  // From now on this instance answers later starts.
  void ListenForLaterStarts();
  bool OnRaiseRequest();
  std::intptr_t OnCopyData(const platform::ui::CopyData& data);

  IMainWindowParts& m_parts;
  IMainWindowServices& m_services;
  IAppStartup& m_startup;
  AppTunables m_tunables;
  std::unique_ptr<CHtmlNivoraDlg> m_dlg;
  std::unique_ptr<platform::instance::InstanceLock> m_lock;
  std::unique_ptr<platform::instance::InstanceListener> m_listener;
  std::vector<std::string> m_forwarded;  // "-p" texts that arrived before the main window
  bool m_loginUp = false;
  StartOutcome m_outcome = StartOutcome::Running;
  std::string m_skinFile;
};
