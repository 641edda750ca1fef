// The account, asked by every part of the program: the user record and who is logged in, the
// client mode, the logins and the logoff the pages hand over, user.xml, the login dialog, and
// the user name and password as the store's addresses carry them. User-interface thread only.
#pragma once

#include "store/UserInfo.h"
#include "web/NativeTable.h"

#include <atomic>
#include <functional>
#include <string>

class CLoginDlg;

// The user id the reader is given when nobody is logged in; the record itself stays empty. It
// names nobody: a login page that hands it over is refused, and the bookshelf page gets "-1"
// for it.
inline constexpr char kNobodyUserId[] = "1159";
// An account id that the bookshelf page treats as no user: the page gets "-1" for it, as when
// nobody is logged in. Nothing tells whose account it is; everywhere else it is an ordinary
// account that logs in, reads and buys.
inline constexpr char kShelfNoUserId[] = "5547546";

// Why the login dialog is shown.
struct LoginRequest {
  // ReadIssue: an issue waits to be read; the page then also offers reading without an account.
  enum class Purpose { Login, ReadIssue };
  Purpose purpose = Purpose::Login;
  std::string issueType;  // the issue to be read (handed over; the dialog reads neither)
  std::string issuePid;
};

// Tunables of the account; the defaults are the production values.
struct AccountTunables {
  std::string userFile;  // user.xml; empty = CAppPaths::UserFile
};

class CAccount {
 public:
  // The account of the program, on the process's user record.
  static CAccount& Instance();
  CAccount(const CAccount&) = delete;
  CAccount& operator=(const CAccount&) = delete;

  // Replaces the tunables (tests).
  void SetTunables(AccountTunables tunables);

  // The user record.
  CUserInfo& User() const;
  // Whether an account is logged in: its id, name and password are all known.
  bool IsLoggedIn() const;
  // Whether a name and password are known: what the store's addresses carry and what an
  // issue's ownership is asked with.
  bool HasCredentials() const;
  // The account id; empty when nobody is logged in.
  const std::string& UserId() const;
  // The id the reader is given: the account id, or the nobody id.
  std::string ReaderUserId() const;
  // The id the bookshelf page is given for `userId`: "-1" for nobody (an empty id, the nobody
  // id, the shelf's no-user id) and in the enterprise mode, else the id.
  std::string ShelfUserId(const std::string& userId) const;
  // The account's balance as the login page gave it.
  const std::string& Balance() const;

  // The client mode: Enterprise ("enter") or Personal ("user").
  ClientMode Mode() const;
  bool IsEnterprise() const;
  void SetMode(ClientMode mode);

  // The user name (as stored) and the password as the store's addresses carry them:
  // percent-encoded, so that "&", "#", "+", blanks and two-byte characters stay in their field.
  std::string StoreUserName() const;
  std::string StorePassword() const;

  // Reads user.xml at start (it may set the client mode).
  void Load();
  // A login page's login (user id, user name, password, vip, money, autologin): stores it,
  // saves user.xml when automatic login was asked for and tells the main window. False,
  // changing nothing, when the id, name or password is empty or the id is the nobody id.
  bool LogIn(const NativeArgs& args);
  // Empties the record, saves it and tells the main window.
  void LogOff();
  // Saves the record to user.xml. The name and password are kept only when the user asked for
  // automatic login ("自动登录", autologin "1", or a record read at start that was stored that
  // way); otherwise only the client mode is written.
  bool Save();
  // Whether a login page set the record in this run (then the autologin field alone decides what
  // Save keeps). The logins and the logoff set it; a new start (or test) clears it.
  void SetLoginThisRun(bool set);

  // Shows the login dialog modally (nested in any other dialog); its end code once it closed.
  int ShowLoginDialog(const LoginRequest& request = {});
  // Whether a login dialog is up.
  bool IsLoginDialogUp() const { return m_loginDialog != nullptr || m_runnerDepth > 0; }
  // Brings the login dialog that is up to the front (a later start of the program asks).
  void RaiseLoginDialog();
  // What shows the login dialog in its place (tests): gets the request, answers the end code.
  // Null: the dialog.
  using LoginDialogRunner = std::function<int(const LoginRequest& request)>;
  void SetLoginDialogRunner(LoginDialogRunner runner);

 private:
  CAccount() = default;
  std::string UserFile() const;

  AccountTunables m_tunables;
  std::atomic<bool> m_loginThisRun{false};
  CLoginDlg* m_loginDialog = nullptr;  // the innermost one up
  LoginDialogRunner m_runner;
  int m_runnerDepth = 0;
};
