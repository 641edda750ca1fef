/*
 * Keeps the account's state on the process-wide CUserInfo record, which every method reaches
 * through User(). LogIn and LogOff take what the pages hand over, change the record, save user.xml
 * as Save decides and then send an app event. m_loginThisRun links the logins to Save: it decides
 * whether an empty autologin field means a record read at start. The login dialog calls nest:
 * m_loginDialog always points at the innermost real dialog, and m_runnerDepth counts test runners.
 */
#include "web/Account.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "web/AppEvents.h"
#include "web/LoginDlg.h"

CAccount& CAccount::Instance() {
  static CAccount account;
  return account;
}

void CAccount::SetTunables(AccountTunables tunables) { m_tunables = std::move(tunables); }

// Every load and save goes through this path, so a test's userFile redirects both.
std::string CAccount::UserFile() const {
  return m_tunables.userFile.empty() ? CAppPaths::Instance().UserFile : m_tunables.userFile;
}

// ---- Who is logged in ------------------------------------------------------------------------

CUserInfo& CAccount::User() const { return CUserInfo::Instance(); }

// Differs from HasCredentials only in also requiring the account id.
bool CAccount::IsLoggedIn() const {
  const CUserInfo& user = User();
  return !user.userid.empty() && !user.username.empty() && !user.password.empty();
}

bool CAccount::HasCredentials() const {
  const CUserInfo& user = User();
  return !user.username.empty() && !user.password.empty();
}

const std::string& CAccount::UserId() const { return User().userid; }

std::string CAccount::ReaderUserId() const {
  return UserId().empty() ? std::string(kNobodyUserId) : UserId();
}

// Examples: "42" in Personal mode gives "42", and in Enterprise mode gives "-1". kShelfNoUserId
// and an empty id give "-1" in any mode.
std::string CAccount::ShelfUserId(const std::string& userId) const {
  if (userId.empty() || userId == kNobodyUserId || userId == kShelfNoUserId || IsEnterprise())
    return "-1";
  return userId;
}

const std::string& CAccount::Balance() const { return User().money; }

// ---- The client mode -------------------------------------------------------------------------

ClientMode CAccount::Mode() const { return CUserInfo::GetClientMode(); }
bool CAccount::IsEnterprise() const { return Mode() == ClientMode::Enterprise; }
void CAccount::SetMode(ClientMode mode) { CUserInfo::SetClientMode(mode); }

// ---- The store's addresses -------------------------------------------------------------------

std::string CAccount::StoreUserName() const { return CFileUtil::UrlEncode(User().username); }
std::string CAccount::StorePassword() const { return CFileUtil::UrlEncode(User().password); }

// ---- Logins and user.xml ---------------------------------------------------------------------

void CAccount::Load() { User().LoadUser(UserFile()); }

// NativeArg index 0 is the user id, 1 the name, 2 the password, 3 vip, 4 money and 5 autologin.
bool CAccount::LogIn(const NativeArgs& args) {
  const std::string& userId = NativeArg(args, 0);
  const std::string& name = NativeArg(args, 1);
  const std::string& password = NativeArg(args, 2);
  if (userId.empty() || name.empty() || password.empty() || userId == kNobodyUserId) return false;
  CUserInfo& user = User();
  user.userid = userId;
  // The name is kept in its EncodeNameBase64 form, so StoreUserName percent-encodes that encoded
  // form and not the typed name.
  user.username = CFileUtil::EncodeNameBase64(name);
  user.password = password;
  user.vip = NativeArg(args, 3);
  user.money = NativeArg(args, 4);
  user.autologin = NativeArg(args, 5);
  // Set before any Save. From now on an empty autologin field no longer counts as a record read at
  // start.
  m_loginThisRun = true;
  // With any autologin other than "1", user.xml is left as it was at this point.
  if (user.autologin == "1") Save();
  SendAppEvent(LoggedInEvent{});
  return true;
}

void CAccount::LogOff() {
  User().ClearUser();
  m_loginThisRun = true;
  Save();
  SendAppEvent(LoggedOffEvent{});
}

void CAccount::SetLoginThisRun(bool set) { m_loginThisRun = set; }

// Worked cases: autologin "1" writes the full record. An empty field with no login this run writes
// the full record, as read at start. An empty field after a login or logoff writes the mode only,
// and so does "0".
bool CAccount::Save() {
  const CUserInfo& user = User();
  // A record read at start was written only with automatic login asked for; its autologin
  // field is not read back, so an empty field there still means "keep".
  const bool keep = user.autologin == "1" || (user.autologin.empty() && !m_loginThisRun);
  if (keep) return user.SaveUser(UserFile());
  CUserInfo modeOnly;  // every field empty: the file holds the client mode alone
  return modeOnly.SaveUser(UserFile());
}

// ---- The login dialog ------------------------------------------------------------------------

int CAccount::ShowLoginDialog(const LoginRequest& request) {
  // The depth counter keeps IsLoginDialogUp true while a runner runs, nested calls included.
  if (m_runner) {
    ++m_runnerDepth;
    const int code = m_runner(request);
    --m_runnerDepth;
    return code;
  }
  CLoginDlg dialog(request);
  // The outer dialog is restored afterwards, so after a nested dialog closes, RaiseLoginDialog
  // targets the outer one again. The pointer to this stack object is cleared before the object
  // goes away.
  CLoginDlg* outer = m_loginDialog;
  m_loginDialog = &dialog;
  const int code = dialog.DoModal();
  m_loginDialog = outer;
  return code;
}

// Does nothing when no dialog is up or the dialog has no window.
void CAccount::RaiseLoginDialog() {
  if (m_loginDialog && m_loginDialog->GetWnd()) m_loginDialog->GetWnd()->SetForeground();
}

void CAccount::SetLoginDialogRunner(LoginDialogRunner runner) { m_runner = std::move(runner); }
