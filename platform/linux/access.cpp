// Windows' own parts for assistive technology on GTK 3: a window's drawing area is a canvas
// widget whose accessible object (ATK) has one child per part the window described: its role,
// name, place on the screen, states and one action ("click"). The toolkit's bridge carries it
// to the accessibility bus. An action or a focus request reaches the window later, on the loop,
// as kMsgAccessAction or kMsgAccessFocus.
#include "platform/linux/GtkUi.h"
#include "platform/text.h"

#include <gtk/gtk-a11y.h>

#include <vector>

namespace platform::gtk_ui {
namespace {

// ---- The part's accessible object -------------------------------------------------------------

struct CanvasModel;

// Each canvas carries a CanvasModel as widget data, and each part's ATK object reaches that model
// through its PartData. SetCanvasParts builds the part objects or updates them in place.
// DropChildren and FreeModel clear each PartData's model pointer, so an object the bridge still
// holds then reports itself defunct and ignores requests. Focus and click requests go through
// DeliverLater. It queues an idle callback that holds a reference to the canvas, looks the model
// up again when it runs, and calls deliver only if destroy has not cleared it.
struct PartData {
  CanvasModel* model = nullptr;  // null once the canvas is gone
  int index = 0;
  ui::AccessPart part;
};

// GObject instance struct: the AtkObject must come first so the type casts work; data is allocated
// in muravel_part_init and deleted in PartFinalize.
struct MuravelPart {
  AtkObject parent;
  PartData* data;
};
struct MuravelPartClass {
  AtkObjectClass parent_class;
};

GType muravel_part_get_type();
#define MURAVEL_PART(o) (G_TYPE_CHECK_INSTANCE_CAST((o), muravel_part_get_type(), MuravelPart))

// What a canvas carries: the parts as the window described them, their objects, and the way
// back to the window.
struct CanvasModel {
  GtkWidget* canvas = nullptr;
  std::function<void(unsigned, std::uintptr_t)> deliver;  // cleared when the canvas goes
  // One reference per child, held by the model; children[i] describes parts[i] and is released
  // only in DropChildren.
  std::vector<AtkObject*> children;
  std::vector<ui::AccessPart> parts;
  bool named = false;  // the window gave its canvas a role and a name
};

// Null for a null widget and for any widget NewCanvas did not make, since only those carry data
// under this key.
CanvasModel* ModelOf(GtkWidget* canvas) {
  return canvas ? static_cast<CanvasModel*>(g_object_get_data(G_OBJECT(canvas), "muravel-model"))
                : nullptr;
}

AtkRole AtkRoleOf(ui::AccessRole role) {
  switch (role) {
    case ui::AccessRole::Frame: return ATK_ROLE_FRAME;
    case ui::AccessRole::Dialog: return ATK_ROLE_DIALOG;
    case ui::AccessRole::Panel: return ATK_ROLE_PANEL;
    case ui::AccessRole::ToolBar: return ATK_ROLE_TOOL_BAR;
    case ui::AccessRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case ui::AccessRole::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case ui::AccessRole::Tab: return ATK_ROLE_PAGE_TAB;
    case ui::AccessRole::Label: return ATK_ROLE_LABEL;
  }
  // Reached only for a value outside the listed enumerators.
  return ATK_ROLE_UNKNOWN;
}

// The states a part has (also those it lacks, for comparing).
struct PartStates {
  bool showing, enabled, focusable, focused, checked, selected, pressed, checkable, selectable;
};

// Example: a checked Tab is checkable, checked, selectable and selected but not pressed; a checked
// ToggleButton is checkable, checked and pressed. A Label is never focusable, and no part is
// focusable while disabled.
PartStates StatesOf(const ui::AccessPart& p, bool canvasShown) {
  PartStates s{};
  const bool label = p.role == ui::AccessRole::Label;
  s.showing = p.shown && canvasShown;
  s.enabled = p.enabled;
  s.focusable = !label && p.enabled;
  s.focused = p.focused;
  s.checkable = p.role == ui::AccessRole::ToggleButton || p.role == ui::AccessRole::Tab;
  s.selectable = p.role == ui::AccessRole::Tab;
  s.checked = s.checkable && p.checked;
  s.selected = s.selectable && p.checked;
  s.pressed = (p.role == ui::AccessRole::PushButton || p.role == ui::AccessRole::ToggleButton) &&
              p.checked;
  return s;
}

// The widget must be both visible and mapped, so a canvas inside a hidden or unrealized window
// counts as not shown.
bool CanvasShown(CanvasModel* model) {
  return model && model->canvas && gtk_widget_is_visible(model->canvas) &&
         gtk_widget_get_mapped(model->canvas);
}

// The caller owns the returned set. VISIBLE follows only the part's own flag, while SHOWING also
// needs the canvas to be shown.
AtkStateSet* PartRefStateSet(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  PartData* d = MURAVEL_PART(object)->data;
  if (!d || !d->model) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  const PartStates s = StatesOf(d->part, CanvasShown(d->model));
  if (d->part.shown) atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  if (s.showing) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (s.enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (s.focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (s.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (s.checkable) atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
  if (s.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
  if (s.selectable) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
  if (s.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  if (s.pressed) atk_state_set_add_state(set, ATK_STATE_PRESSED);
  return set;
}

gint PartIndexInParent(AtkObject* object) {
  PartData* d = MURAVEL_PART(object)->data;
  // -1 once the object has been detached from its canvas.
  return d && d->model ? d->index : -1;
}

// Asks the window, on the loop, to do what assistive technology wants of part `index`.
void DeliverLater(CanvasModel* model, unsigned message, int index) {
  if (!model || !model->canvas) return;
  struct Later {
    GtkWidget* canvas;
    unsigned message;
    int index;
  };
  // The reference keeps the canvas and its model data alive until the idle source is gone. The
  // callback therefore fetches the model anew and checks deliver, so a canvas destroyed in between
  // gets nothing. The destroy notify drops the reference and frees Later whether or not the
  // callback ran.
  auto* later = new Later{GTK_WIDGET(g_object_ref(model->canvas)), message, index};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* l = static_cast<Later*>(p);
        CanvasModel* m = ModelOf(l->canvas);
        if (m && m->deliver) m->deliver(l->message, static_cast<std::uintptr_t>(l->index));
        return G_SOURCE_REMOVE;
      },
      later,
      [](gpointer p) {
        auto* l = static_cast<Later*>(p);
        g_object_unref(l->canvas);
        delete l;
      });
}

// -- AtkComponent

void PartGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                    AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  // The part's rect is in canvas coordinates. ATK_XY_PARENT returns it unchanged, and a detached
  // part reports all zeros.
  PartData* d = MURAVEL_PART(component)->data;
  if (!d || !d->model || !d->model->canvas) return;
  const ui::Rect& r = d->part.rect;
  *width = r.Width();
  *height = r.Height();
  if (coords == ATK_XY_PARENT) {
    *x = r.left;
    *y = r.top;
    return;
  }
  GtkWidget* canvas = d->model->canvas;
  GdkWindow* window = gtk_widget_get_window(canvas);
  if (!window) return;
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  // A canvas without its own GdkWindow draws into its parent's window, so its allocation is added
  // to that window's origin.
  if (!gtk_widget_get_has_window(canvas)) {
    GtkAllocation a;
    gtk_widget_get_allocation(canvas, &a);
    ox += a.x;
    oy += a.y;
  }
  // Example: canvas origin (100,200), toplevel origin (80,150) and rect left 10, top 5 give window
  // coordinates (30,55).
  if (coords == ATK_XY_WINDOW) {
    GdkWindow* top = gdk_window_get_toplevel(window);
    int tx = 0, ty = 0;
    gdk_window_get_origin(top, &tx, &ty);
    ox -= tx;
    oy -= ty;
  }
  *x = ox + r.left;
  *y = oy + r.top;
}

gboolean PartGrabFocus(AtkComponent* component) {
  PartData* d = MURAVEL_PART(component)->data;
  // TRUE only means the request is queued. The focus changes once the window handles
  // kMsgAccessFocus and reports it through SetCanvasParts.
  if (!d || !d->model || d->part.role == ui::AccessRole::Label) return FALSE;
  DeliverLater(d->model, ui::kMsgAccessFocus, d->index);
  return TRUE;
}

void PartComponentInit(AtkComponentIface* iface) {
  iface->get_extents = PartGetExtents;
  iface->grab_focus = PartGrabFocus;
}

// -- AtkAction

gint PartActionCount(AtkAction* action) {
  PartData* d = MURAVEL_PART(action)->data;
  // Zero actions for labels, disabled parts and detached objects. This keeps PartDoAction from
  // reaching DeliverLater without a model.
  return d && d->model && d->part.role != ui::AccessRole::Label && d->part.enabled ? 1 : 0;
}

gboolean PartDoAction(AtkAction* action, gint i) {
  PartData* d = MURAVEL_PART(action)->data;
  if (i != 0 || PartActionCount(action) == 0) return FALSE;
  DeliverLater(d->model, ui::kMsgAccessAction, d->index);
  return TRUE;
}

const gchar* PartActionName(AtkAction* action, gint i) {
  return i == 0 && PartActionCount(action) ? "click" : nullptr;
}

const gchar* PartActionLocalizedName(AtkAction* action, gint i) {
  return i == 0 && PartActionCount(action) ? "按下" : nullptr;
}

void PartActionInit(AtkActionIface* iface) {
  iface->get_n_actions = PartActionCount;
  iface->do_action = PartDoAction;
  iface->get_name = PartActionName;
  iface->get_localized_name = PartActionLocalizedName;
}

void PartFinalize(GObject* object);

G_DEFINE_TYPE_WITH_CODE(MuravelPart, muravel_part, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, PartComponentInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, PartActionInit))

void muravel_part_class_init(MuravelPartClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = PartFinalize;
  ATK_OBJECT_CLASS(klass)->ref_state_set = PartRefStateSet;
  ATK_OBJECT_CLASS(klass)->get_index_in_parent = PartIndexInParent;
}

// Every part object gets its own PartData; SetCanvasParts fills it in after creation.
void muravel_part_init(MuravelPart* self) { self->data = new PartData; }

void PartFinalize(GObject* object) {
  delete MURAVEL_PART(object)->data;
  MURAVEL_PART(object)->data = nullptr;
  // The parent class must still finalize the AtkObject after the data is freed.
  G_OBJECT_CLASS(muravel_part_parent_class)->finalize(object);
}

// ---- The canvas and its accessible object ---------------------------------------------------

struct MuravelCanvasAccessible {
  GtkWidgetAccessible parent;
};
struct MuravelCanvasAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};

GType muravel_canvas_accessible_get_type();

CanvasModel* ModelOfAccessible(AtkObject* object) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
  return ModelOf(widget);
}

gint CanvasChildCount(AtkObject* object) {
  CanvasModel* model = ModelOfAccessible(object);
  return model ? static_cast<gint>(model->children.size()) : 0;
}

AtkObject* CanvasRefChild(AtkObject* object, gint i) {
  CanvasModel* model = ModelOfAccessible(object);
  // ref_child must return a new reference, which the caller releases; out-of-range indexes give
  // null.
  if (!model || i < 0 || i >= static_cast<gint>(model->children.size())) return nullptr;
  return ATK_OBJECT(g_object_ref(model->children[static_cast<std::size_t>(i)]));
}

G_DEFINE_TYPE(MuravelCanvasAccessible, muravel_canvas_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

void muravel_canvas_accessible_class_init(MuravelCanvasAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->get_n_children = CanvasChildCount;
  ATK_OBJECT_CLASS(klass)->ref_child = CanvasRefChild;
}

void muravel_canvas_accessible_init(MuravelCanvasAccessible*) {}

struct MuravelCanvas {
  GtkDrawingArea parent;
};
struct MuravelCanvasClass {
  GtkDrawingAreaClass parent_class;
};

G_DEFINE_TYPE(MuravelCanvas, muravel_canvas, GTK_TYPE_DRAWING_AREA)

void muravel_canvas_class_init(MuravelCanvasClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                       muravel_canvas_accessible_get_type());
  // The toolkit's own focus moves (Tab through the widgets, the focus a window gives when it
  // is first shown) pass a canvas by: its window takes the focus only when asked (F6), so that
  // the page keeps the keyboard it has always had.
  GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget*, GtkDirectionType) -> gboolean { return FALSE; };
}

void muravel_canvas_init(MuravelCanvas*) {}

void DropChildren(CanvasModel* model, bool tell) {
  // The parent is looked up before the loop because FreeModel has already cleared canvas, so no
  // signals are sent there.
  AtkObject* parent = model->canvas ? gtk_widget_get_accessible(model->canvas) : nullptr;
  // Going from the last child down keeps each index sent in "children-changed::remove" equal to
  // that child's position at the time. Clearing data->model first turns any object that outlives
  // the model into a defunct one.
  for (std::size_t i = model->children.size(); i-- > 0;) {
    AtkObject* child = model->children[i];
    MURAVEL_PART(child)->data->model = nullptr;
    if (tell && parent)
      g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(i), child);
    g_object_unref(child);
  }
  model->children.clear();
}

void FreeModel(gpointer p) {
  auto* model = static_cast<CanvasModel*>(p);
  // Runs as the destroy notify of the widget data when the canvas is finalized. Any idle delivery
  // still pending holds a canvas reference, so this cannot come before it.
  model->deliver = nullptr;
  model->canvas = nullptr;
  DropChildren(model, false);
  delete model;
}

// The states that changed between two descriptions of a part, told to assistive technology.
void TellChanges(AtkObject* child, const PartStates& a, const PartStates& b) {
  auto tell = [&](bool was, bool is, AtkStateType state) {
    if (was != is) atk_object_notify_state_change(child, state, is);
  };
  tell(a.showing, b.showing, ATK_STATE_SHOWING);
  tell(a.enabled, b.enabled, ATK_STATE_ENABLED);
  // ENABLED and SENSITIVE are set together in PartRefStateSet, so both change with the enabled
  // flag.
  tell(a.enabled, b.enabled, ATK_STATE_SENSITIVE);
  tell(a.checked, b.checked, ATK_STATE_CHECKED);
  tell(a.selected, b.selected, ATK_STATE_SELECTED);
  tell(a.pressed, b.pressed, ATK_STATE_PRESSED);
  tell(a.focused, b.focused, ATK_STATE_FOCUSED);
}

}  // namespace

GtkWidget* NewCanvas(std::function<void(unsigned, std::uintptr_t)> deliver) {
  GtkWidget* canvas = GTK_WIDGET(g_object_new(muravel_canvas_get_type(), nullptr));
  auto* model = new CanvasModel;
  model->canvas = canvas;
  model->deliver = std::move(deliver);
  // The widget owns the model from here on, and FreeModel deletes it.
  g_object_set_data_full(G_OBJECT(canvas), "muravel-model", model, FreeModel);
  // A destroyed canvas takes no more requests, though its objects may live on in the bridge.
  g_signal_connect(canvas, "destroy", G_CALLBACK(+[](GtkWidget*, CanvasModel* m) {
                     m->deliver = nullptr;
                   }),
                   model);
  return canvas;
}

void SetCanvasAccessible(GtkWidget* canvas, ui::AccessRole role, std::string_view name) {
  AtkObject* object = gtk_widget_get_accessible(canvas);
  atk_object_set_role(object, AtkRoleOf(role));
  if (!name.empty()) atk_object_set_name(object, SystemToUtf8(name).c_str());
  // A call with an empty name still marks the canvas as named, which stops SetCanvasParts from
  // resetting its role to panel.
  if (CanvasModel* model = ModelOf(canvas)) model->named = true;
}

void SetWindowAccessible(GtkWidget* toplevel, ui::AccessRole role, std::string_view name) {
  AtkObject* object = gtk_widget_get_accessible(toplevel);
  atk_object_set_role(object, AtkRoleOf(role));
  if (!name.empty()) atk_object_set_name(object, SystemToUtf8(name).c_str());
}

void SetCanvasParts(GtkWidget* canvas, const std::vector<ui::AccessPart>& parts) {
  CanvasModel* model = ModelOf(canvas);
  if (!model) return;
  AtkObject* parent = gtk_widget_get_accessible(canvas);
  // The canvas of a top-level holds the parts without being named itself: a plain panel.
  if (!model->named) atk_object_set_role(parent, ATK_ROLE_PANEL);
  // Objects are rebuilt only when the count or a role differs. Example: three buttons where one
  // becomes checked are updated in place with CHECKED and PRESSED notices; a fourth part removes
  // all three objects and adds four.
  bool same = parts.size() == model->parts.size();
  for (std::size_t i = 0; same && i < parts.size(); ++i)
    same = parts[i].role == model->parts[i].role;
  const bool shown = CanvasShown(model);
  if (!same) {
    DropChildren(model, true);
    model->parts = parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      auto* child = ATK_OBJECT(g_object_new(muravel_part_get_type(), nullptr));
      PartData* d = MURAVEL_PART(child)->data;
      d->model = model;
      d->index = static_cast<int>(i);
      d->part = parts[i];
      atk_object_set_role(child, AtkRoleOf(parts[i].role));
      atk_object_set_name(child, SystemToUtf8(parts[i].name).c_str());
      atk_object_set_parent(child, parent);
      model->children.push_back(child);
      g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), child);
    }
    // Focus is announced after every child has been added, so the focused object is already among
    // the parent's children.
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i].focused) {
        g_signal_emit_by_name(parent, "active-descendant-changed", model->children[i]);
        atk_object_notify_state_change(model->children[i], ATK_STATE_FOCUSED, TRUE);
      }
    return;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    AtkObject* child = model->children[i];
    PartData* d = MURAVEL_PART(child)->data;
    // Copied before d->part is overwritten, since both the name check and the state comparison
    // need the old description.
    const ui::AccessPart before = d->part;
    d->part = parts[i];
    if (before.name != parts[i].name)
      atk_object_set_name(child, SystemToUtf8(parts[i].name).c_str());
    // Announced only when a part gains focus; losing it is reported by TellChanges alone.
    if (parts[i].focused && !before.focused)
      g_signal_emit_by_name(parent, "active-descendant-changed", child);
    // Both descriptions are judged with the same shown value, so a change in the canvas's own
    // visibility does not produce a SHOWING notice here.
    TellChanges(child, StatesOf(before, shown), StatesOf(parts[i], shown));
  }
  // Kept in step with the objects so that the next call compares counts and roles against this
  // description.
  model->parts = parts;
}

}  // namespace platform::gtk_ui
