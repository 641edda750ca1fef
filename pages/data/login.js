// The login page: personal and enterprise login, registration, the verification picture. The
// page checks the account with the store itself and hands the result to the program with
// C_LoginOK. Replies are read as data (JSON), never run; messages are set as text.

var g_loginMode = 1;      // 1 personal, 2 enterprise
var g_source = "";        // sent with login and registration; the program sets it
var g_code = "";          // the time the verification picture was asked for: the form's code
var g_registering = false;
var g_busy = false;       // a login or registration request is under way

var kPersonalLogin = "/ebooks/nivora/index.php/userLogin/login";
var kEnterLogin = "/enter/nivora/index.php/userLogin/login";
var kRegister = "/ebooks/nivora/index.php/userLogin/reg";
var kCodePicture = "/enter/nivora/index.php/UserLogin/clientCode/";
var kRequestTimeoutMs = 20000;

// A name of letters, digits or "_", "@", then letters, digits or "_" (no dot after the "@"):
// the form of an enterprise account, which the personal login refuses.
var kEnterpriseName = /^[A-Za-z0-9_]+@[A-Za-z0-9_]+$/;
var kRegisterName = /^[A-Za-z0-9_\u4e00-\u9fa5]{3,12}$/;
var kEmail = /^[\w.+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z]+){1,3}$/;

// -- functions the program calls ----------------------------------------------------------------

function js_SetSource(text) {
  g_source = text === undefined || text === null ? "" : String(text);
}

function js_setEnter(flag) {
  if (flag === undefined || flag === null || String(flag) === "") return;
  SelectMode(2);
}

function ShowTip(message) {
  $("#tip").text(message === undefined || message === null ? "" : String(message));
}

// -- the page ----------------------------------------------------------------------------------

function SelectMode(mode) {
  g_loginMode = mode === 2 ? 2 : 1;
  $("#radio_user").prop("checked", g_loginMode === 1);
  $("#radio_enter").prop("checked", g_loginMode === 2);
  $("#mode_user").toggleClass("selected", g_loginMode === 1);
  $("#mode_enter").toggleClass("selected", g_loginMode === 2);
  $("#username").attr("placeholder", g_loginMode === 2 ? "企业账号，例如 name@company" : "请输入用户名");
  Native("C_SetUserMode", g_loginMode === 2 ? "enter" : "user");
}

function LoadCodePicture() {
  g_code = String(new Date().getTime());
  $("#code_picture").attr("src", StoreBase("api") + kCodePicture + "?r=" + Math.random() +
                          "&code=" + g_code);
}

function ShowRegistration(on) {
  g_registering = !!on;
  $("body").toggleClass("registering", g_registering);
  $("#form_title").text(g_registering ? "注册新用户" : "登录");
  ShowTip("");
  $("#username").trigger("focus");
}

function Checked() {
  return $("#autologin").prop("checked") ? "1" : "0";
}

// The reply's first object, or null when the reply is not a JSON array of objects.
function FirstRecord(reply) {
  var data;
  try {
    data = JSON.parse(reply);
  } catch (e) {
    return null;
  }
  if (!$.isArray(data) || !data.length || !data[0] || typeof data[0] !== "object") return null;
  return data[0];
}

function Text(value) {
  return value === undefined || value === null ? "" : String(value);
}

function HandOver(record, checked) {
  Native("C_LoginOK", Text(record.id), Text(record.username), Text(record.password),
         Text(record.vip), Text(record.ubank), checked);
}

function Post(path, fields, done) {
  g_busy = true;
  $("body").addClass("busy");
  $.ajax({
    url: StoreBase("api") + path,
    type: "POST",
    data: fields,
    dataType: "text",
    timeout: kRequestTimeoutMs
  }).done(function (reply) {
    done($.trim(reply));
  }).fail(function () {
    ShowTip("无法连接服务器，请检查网络后重试");
  }).always(function () {
    g_busy = false;
    $("body").removeClass("busy");
  });
}

function Login() {
  if (g_busy) return;
  var name = $.trim($("#username").val());
  var pwd = $("#pwd").val();
  if (name === "") {
    ShowTip("用户名不能为空");
    return;
  }
  if (pwd === "") {
    ShowTip("密码不能为空");
    return;
  }
  var path;
  if (g_source !== "" || (g_loginMode === 1 && !kEnterpriseName.test(name))) {
    path = kPersonalLogin;
  } else if (g_loginMode === 2) {
    path = kEnterLogin;
  } else {
    ShowTip("登录失败 , 用户名或密码错误");
    return;
  }
  var checked = Checked();
  ShowTip("");
  Post(path, {
    name: name,
    pwd: pwd,
    code: g_code,
    codeVal: $("#code").val(),
    checked: checked,
    source: g_source,
    radio: String(g_loginMode)
  }, function (reply) {
    if (reply === "0") {
      ShowTip("登录失败 , 用户名或密码错误");
      return;
    }
    var record = reply === "-1" ? null : FirstRecord(reply);
    if (!record) {
      ShowTip("未知错误");
      return;
    }
    HandOver(record, checked);
  });
}

function Register() {
  if (g_busy) return;
  var name = $.trim($("#username").val());
  var pwd = $("#pwd").val();
  var pwd2 = $("#pwd2").val();
  var email = $.trim($("#email").val());
  var problem = "";
  if (name === "") problem = "用户名不能为空";
  else if (!kRegisterName.test(name)) problem = "用户名由汉字、字母、数字、下划线组成,3-12个字符";
  else if (pwd.length < 6) problem = "密码不能小于6位";
  else if (pwd !== pwd2) problem = "两次密码不一致";
  else if (!kEmail.test(email)) problem = "邮箱不正确";
  if (problem) {
    ShowTip(problem);
    return;
  }
  var checked = Checked();
  ShowTip("");
  Post(kRegister, {
    name: name,
    pwd: pwd,
    pwd2: pwd2,
    email: email,
    code: g_code,
    codeVal: $("#code").val(),
    source: g_source
  }, function (reply) {
    var record = FirstRecord(reply);
    if (!record) {
      ShowTip("未知错误");
      return;
    }
    if (record.result === false || record.result === "false" || record.result === 0 ||
        record.result === "0") {
      ShowTip(Text(record.msg));
      return;
    }
    alert("注册成功");
    HandOver(record, checked);
  });
}

function OpenOutside(url) {
  window.open(url, "_blank");
  return false;
}

$(function () {
  // The mode cards are labels of their radios: a click anywhere on a card, the radio itself
  // included, checks the radio and the change selects the mode (cancelling the card's click
  // would undo the radio's own check and leave card and radio disagreeing).
  $("#radio_user, #radio_enter").on("change", function () {
    if (this.checked) SelectMode(this.value === "2" ? 2 : 1);
  });
  $("#login_button").on("click", Login);
  $("#reg_submit").on("click", Register);
  $("#reg_button").on("click", function () { ShowRegistration(true); });
  $("#back_button").on("click", function () { ShowRegistration(false); });
  $("#close_button").on("click", function () { Native("C_LoginClose", ""); });
  $("#experience_button").on("click", function () { Native("C_ExperienceRead", ""); });
  $("#code_picture").on("click", LoadCodePicture);
  $("#forget_link").on("click", function (e) {
    e.preventDefault();
    OpenOutside(StoreBase("web") + "/magazine/forgetpass.php");
  });
  $("#edit_pwd_link").on("click", function (e) {
    e.preventDefault();
    OpenOutside(StoreBase("account") + "/enter/edit_pwd.php");
  });
  $("#login_form").on("submit", function (e) { e.preventDefault(); });
  // Enter anywhere in the page sends the form shown, except on a button or link, which
  // answers Enter itself.
  $(document).on("keydown", function (e) {
    if (e.key !== "Enter" || e.isDefaultPrevented()) return;
    if ($(e.target).is("button, a, [role=button]")) return;
    e.preventDefault();
    if (g_registering) Register(); else Login();
  });

  $("#mode_user").addClass("selected");
  $("#experience_button").prop("hidden", !Native("C_GetLoginMode", ""));
  LoadCodePicture();
  $("#username").trigger("focus");
});
