// The settings page: start with the system, keep in the taskbar, the download folder. The
// program fills it (SetCheck, js_setFileVal) when the page asks with C_SetConfig, and applies
// it with C_Settings.

function SetCheck(autostart, taskbar) {
  $("#auto_start").prop("checked", String(autostart) !== "0");
  $("#taskbar").prop("checked", String(taskbar) !== "0");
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
    Native("C_Settings", $("#auto_start").prop("checked") ? "1" : "0",
           $("#taskbar").prop("checked") ? "1" : "0", $("#folder").val());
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
