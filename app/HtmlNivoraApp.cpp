#include "app/HtmlNivoraApp.h"

#include "base/AppPaths.h"
#include "platform/fs.h"
#include "platform/ui.h"
#include "web/Account.h"

namespace {

// The application folder's files lie at most this many folders below it (ExeFiles/skin_N/...).
constexpr int kTempCleanupDepth = 4;

}  // namespace

const char* to_string(StartOutcome outcome) {
  switch (outcome) {
    case StartOutcome::Running: return "running";
    case StartOutcome::NoDisplay: return "no display";
    case StartOutcome::Forwarded: return "forwarded to the running instance";
    case StartOutcome::HandedOver: return "handed over to a newer program copy";
    case StartOutcome::LoginCancelled: return "login cancelled";
    case StartOutcome::Ended: return "ended";
  }
  return "?";
}

CHtmlNivoraApp::CHtmlNivoraApp(IMainWindowParts& parts, IMainWindowServices& services,
                               IAppStartup& startup, AppTunables tunables)
    : m_parts(parts), m_services(services), m_startup(startup), m_tunables(std::move(tunables)) {}

CHtmlNivoraApp::~CHtmlNivoraApp() {
  m_listener.reset();
  m_dlg.reset();
}

std::string CHtmlNivoraApp::CommandLineOf(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-p" && i + 1 < args.size()) return "-p " + args[i + 1];
    if (args[i].rfind("-p ", 0) == 0) return args[i];
  }
  return {};
}

bool CHtmlNivoraApp::InitInstance(const std::vector<std::string>& args) {
  // The windowing system (the sockets, controls and drawing need no preparing here).
  if (!platform::ui::IsUiThread() && !platform::ui::Initialise()) {
    m_outcome = StartOutcome::NoDisplay;
    return false;
  }
  // The client mode starts as the enterprise mode, until the remembered account's file says
  // otherwise; then the paths and folders, and the remembered account.
  CAccount& account = CAccount::Instance();
  account.SetMode(ClientMode::Enterprise);
  CAppPaths& paths = CAppPaths::Instance();
  paths.InitPaths();
  // Saves of an earlier run that was killed left their temporary files in our folders (only
  // files of processes no longer running are removed).
  platform::fs::RemoveStaleTempFiles(paths.AppFolder, kTempCleanupDepth);
  account.Load();
  // The main window object (no window yet).
  MainWindowTunables window = m_tunables.window;
  const std::string commandLine = CommandLineOf(args);
  if (!commandLine.empty()) window.commandLine = commandLine;
  m_dlg = std::make_unique<CHtmlNivoraDlg>(m_parts, m_services, window);
  // One instance: a later start raises the running one and hands it what it should open.
  if (FindRunningInstance()) {
    std::string forward = commandLine;
    if (forward.empty() && m_startup.IsFirstOpenOfSelf())
      forward = "-p " + m_startup.OwnProgramPath();
    if (!forward.empty())
      platform::instance::SendCopyDataToRunningInstance(kInstanceName, 0, forward,
                                                        m_tunables.instance);
    m_dlg.reset();
    m_outcome = StartOutcome::Forwarded;
    return false;
  }
  // A newer installed copy takes over; otherwise this copy's components are installed.
  if (!m_startup.CheckReaderVersion()) {
    m_dlg.reset();
    m_outcome = StartOutcome::HandedOver;
    return false;
  }
  m_startup.ExtractSharedResources();
  // An account, or the login.
  if (!CheckLoginAtStart()) {
    m_dlg.reset();
    m_outcome = StartOutcome::LoginCancelled;
    return false;
  }
  // The skin of the client mode, and the main window's run.
  m_skinFile = account.IsEnterprise() ? "WinSkin.xml" : "WinSkin2.xml";
  m_dlg->SetSkinFile(m_skinFile);
  // A program file that carries its own issue opens it on its first start.
  if (commandLine.empty() && m_startup.IsFirstOpenOfSelf())
    m_dlg->PostOpenForwarded("-p " + m_startup.OwnProgramPath());
  for (const std::string& text : m_forwarded) m_dlg->PostOpenForwarded(text);
  m_forwarded.clear();
  m_dlg->DoModal();
  // The window ended: so does the program.
  m_listener.reset();
  m_dlg.reset();
  m_outcome = StartOutcome::Ended;
  return false;
}

bool CHtmlNivoraApp::FindRunningInstance() {
  platform::instance::LockResult lock =
      platform::instance::AcquireInstanceLock(kInstanceName, m_tunables.instance);
  if (lock.lock) {
    // From now on this instance answers later starts, also during its start-up login.
    m_lock = std::move(lock.lock);
    platform::instance::InstanceHandlers handlers;
    handlers.raise = [this] { return OnRaiseRequest(); };
    handlers.copyData = [this](const platform::ui::CopyData& data) { return OnCopyData(data); };
    m_listener = platform::instance::ListenAsInstance(kInstanceName, std::move(handlers),
                                                      m_tunables.instance);
    return false;
  }
  if (!lock.alreadyHeld) return false;  // no lock file at all: start normally
  // The holder answers when its window (or its start-up) listens; otherwise the lock is stale.
  return platform::instance::RaiseRunningInstance(kInstanceName, m_tunables.instance);
}

bool CHtmlNivoraApp::CheckLoginAtStart() {
  const CAccount& account = CAccount::Instance();
  if (account.IsLoggedIn()) return true;
  m_loginUp = true;
  m_parts.RunLoginDialog(nullptr);
  m_loginUp = false;
  // The program goes on with a name and password, even without an account id.
  return account.HasCredentials();
}

bool CHtmlNivoraApp::OnRaiseRequest() {
  if (m_dlg && CHtmlNivoraDlg::MainWindow() == m_dlg.get()) {
    m_dlg->Raise();
  } else if (m_loginUp) {
    m_parts.RaiseDialogs();
  }
  // Alive in any case: the later start ends.
  return true;
}

std::intptr_t CHtmlNivoraApp::OnCopyData(const platform::ui::CopyData& data) {
  // Opened later, posted: the later start never waits for a dialog of this one.
  if (m_dlg && CHtmlNivoraDlg::MainWindow() == m_dlg.get())
    m_dlg->PostOpenForwarded(data.bytes);
  else
    m_forwarded.push_back(data.bytes);
  return 1;
}
