// The settings page: start with the system, keep in the taskbar, desktop notifications, the
// download folder. The program fills it (SetCheck, js_setFileVal) when the page asks with
// C_SetConfig, and applies it with C_Settings.

// A program that does not know notifications gives no third value: the box then stays checked
// (notifications are on unless turned off).
function SetCheck(autostart, taskbar, notify) {
  $("#auto_start").prop("checked", String(autostart) !== "0");
  $("#taskbar").prop("checked", String(taskbar) !== "0");
  $("#notify").prop("checked", notify === undefined || String(notify) !== "0");
}

function js_setFileVal(folder) {
  var text = folder === undefined || folder === null ? "" : String(folder);
  var field = $("#folder").val(text).attr("title", text);
  // A long path shows its end, where the folder's own name is.
  field.scrollLeft(field.prop("scrollWidth"));
}

$(function () {
  $("#browse_button").on("click", function () { Native("C_browseFile"); });
  $("#ok_button").on("click", function () {
    // The notification box comes last, after the folder, so that the first three values stay
    // where a program that does not know it reads them.
    Native("C_Settings", $("#auto_start").prop("checked") ? "1" : "0",
           $("#taskbar").prop("checked") ? "1" : "0", $("#folder").val(),
           $("#notify").prop("checked") ? "1" : "0");
  });
  $("#close_button, #cancel_button").on("click", function () { Native("C_Close"); });
  $("#folder").on("keydown", function (e) {
    if (e.key === "Enter") $("#ok_button").trigger("click");
  });
  $(document).on("keydown", function (e) {
    if (e.key === "Escape") Native("C_Close");
  });
  Native("C_SetConfig");
});
