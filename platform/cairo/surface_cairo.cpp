/*
 * Implements the cairo Surface: FromImage and FromContext wrap a cairo image or a borrowed context
 * in an Impl, and Create and LoadPicture choose the pixel scale from the process-wide setting.
 * Callers draw in units; cairo's device scale maps them to pixels, so a 100-unit surface at scale
 * 2 holds 200 pixels. Each drawing method brackets its work in cairo_save and cairo_restore, so
 * operator, clip and transform never carry over to the next call. Pixel reads undo cairo's
 * premultiplied alpha.
 */
#include "platform/cairo/SurfaceCairo.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace platform {
namespace {

// Create divides this by the scale, so width times scale never passes 16384 pixels: at scale 4 a
// side may be at most 4096 units.
constexpr int kMaxSide = 16384;
constexpr int kMaxScale = 4;

// Create and LoadPicture read this once into a local, so one surface never mixes two scales when
// SetSurfaceScale runs at the same time.
std::atomic<int> g_scale{1};

// Argb is read as 0xAARRGGBB, each channel mapped to 0..1: 0x80FF0000 gives red 1.0 and alpha
// 128/255, about 0.50.
void SetColour(cairo_t* cr, Argb c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                        (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
}

}  // namespace

// A context taken from a paint message (ownsContext false) is left to its owner; the context is
// destroyed before the image it draws on.
Surface::Impl::~Impl() {
  if (cr && ownsContext) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
}

namespace cairo_surface {

// The image is taken over on every path: a failed status or a scale below 1 destroys it here.
std::unique_ptr<Surface> FromImage(cairo_surface_t* image, int scale) {
  if (!image) return nullptr;
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || scale < 1) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  // Drawing is in units; cairo maps them to the pixels.
  cairo_surface_set_device_scale(image, scale, scale);
  auto impl = std::make_unique<Surface::Impl>();
  impl->surface = image;
  impl->cr = cairo_create(image);
  impl->width = cairo_image_surface_get_width(image) / scale;
  impl->height = cairo_image_surface_get_height(image) / scale;
  impl->scale = scale;
  return std::make_unique<Surface>(std::move(impl));
}

std::unique_ptr<Surface> FromContext(cairo_t* cr, int width, int height) {
  auto impl = std::make_unique<Surface::Impl>();
  impl->cr = cr;
  impl->ownsContext = false;
  impl->width = width;
  impl->height = height;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  // Rounds a fractional device scale: 1.5 becomes 2, and anything under 0.5 still gives 1.
  impl->scale = std::max(1, static_cast<int>(sx + 0.5));
  return std::make_unique<Surface>(std::move(impl));
}

}  // namespace cairo_surface

void SetSurfaceScale(int scale) { g_scale = std::clamp(scale, 1, kMaxScale); }

int GetSurfaceScale() { return g_scale; }

std::string ScaledPicturePath(std::string_view path, int scale) {
  if (scale <= 1) return std::string(path);
  const std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ||
      dot == (slash == std::string_view::npos ? 0 : slash + 1))
    dot = path.size();  // no extension (a leading dot names a hidden file, not one)
  return std::string(path.substr(0, dot)) + "@" + std::to_string(scale) + "x" +
         std::string(path.substr(dot));
}

Surface::Surface(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Surface::~Surface() = default;

std::unique_ptr<Surface> Surface::Create(int width, int height, Argb fill) {
  const int scale = g_scale;
  if (width <= 0 || height <= 0 || width > kMaxSide / scale || height > kMaxSide / scale)
    return nullptr;
  auto surface = cairo_surface::FromImage(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale), scale);
  // The fill uses the SOURCE operator, so a translucent fill colour is stored as given rather than
  // blended onto the empty image.
  if (surface) surface->Fill({0, 0, width, height}, fill);
  return surface;
}

std::unique_ptr<Surface> Surface::LoadPicture(std::string_view path) {
  if (path.empty()) return nullptr;
  const int scale = g_scale;
  if (scale > 1) {
    // The sibling drawn for the scale is used only when its pixels make whole units.
    cairo_surface_t* sharp =
        cairo_surface::DecodePicture(SystemToUtf8(ScaledPicturePath(path, scale)));
    if (sharp && cairo_surface_status(sharp) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(sharp) % scale == 0 &&
        cairo_image_surface_get_height(sharp) % scale == 0)
      return cairo_surface::FromImage(sharp, scale);
    if (sharp) cairo_surface_destroy(sharp);
  }
  // The plain picture is used at scale 1, one pixel per unit, whatever the global scale.
  return cairo_surface::FromImage(cairo_surface::DecodePicture(SystemToUtf8(path)));
}

int Surface::Width() const { return m_impl->width; }
int Surface::Height() const { return m_impl->height; }
int Surface::Scale() const { return m_impl->scale; }

void Surface::Fill(const ui::Rect& area, Argb colour) {
  if (area.IsEmpty()) return;
  cairo_t* cr = m_impl->cr;
  cairo_save(cr);
  // SOURCE replaces the pixels, alpha included, instead of blending the colour over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColour(cr, colour);
  cairo_rectangle(cr, area.left, area.top, area.Width(), area.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void Surface::Copy(const Surface& source, int sx, int sy, const ui::Rect& dest) {
  if (dest.IsEmpty() || !source.m_impl->surface) return;
  cairo_surface_flush(source.m_impl->surface);
  cairo_t* cr = m_impl->cr;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source.m_impl->surface, dest.left - sx, dest.top - sy);
  // Only the part that lies inside the source is copied; the rest of `dest` stays.
  cairo_rectangle(cr, dest.left, dest.top, dest.Width(), dest.Height());
  cairo_clip(cr);
  // Filling just the source's own rectangle inside the clip keeps areas outside the source
  // untouched.
  cairo_rectangle(cr, dest.left - sx, dest.top - sy, source.Width(), source.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void Surface::DrawScaled(const Surface& source, const ui::Rect& from, const ui::Rect& to) {
  if (from.IsEmpty() || to.IsEmpty() || !source.m_impl->surface) return;
  cairo_surface_flush(source.m_impl->surface);
  cairo_t* cr = m_impl->cr;
  cairo_save(cr);
  cairo_rectangle(cr, to.left, to.top, to.Width(), to.Height());
  cairo_clip(cr);
  cairo_translate(cr, to.left, to.top);
  // A 10 by 10 area drawn into 20 by 30 scales by 2 across and 3 down; nearest filtering keeps the
  // pixels hard-edged.
  cairo_scale(cr, static_cast<double>(to.Width()) / from.Width(),
              static_cast<double>(to.Height()) / from.Height());
  cairo_set_source_surface(cr, source.m_impl->surface, -from.left, -from.top);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  // Samples outside `from` repeat its edge instead of fading into transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, from.Width(), from.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void Surface::DrawText(std::string_view text, const ui::Rect& area, Argb colour,
                       TextAlign align) {
  if (area.IsEmpty() || text.empty()) return;
  cairo_surface::DrawTextLine(*m_impl, SystemToUtf8(text), area, colour, align);
}

Argb Surface::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_impl->width || y >= m_impl->height) return 0;
  // A unit maps to the top-left pixel of its scale-by-scale block.
  return GetDevicePixel(x * m_impl->scale, y * m_impl->scale);
}

Argb Surface::GetDevicePixel(int x, int y) const {
  cairo_surface_t* s = m_impl->surface;
  if (!s || x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) ||
      y >= cairo_image_surface_get_height(s))
    return 0;
  cairo_surface_flush(s);
  // ARGB32 pixels are native-endian 32-bit words; rows start every stride bytes, which may exceed
  // width times four.
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
  // cairo keeps premultiplied alpha; answer the straight colour.
  const std::uint32_t a = p >> 24;
  if (a == 0) return 0;
  if (a == 255) return p;
  // Rounds to nearest: alpha 128 and premultiplied 64 give (16320 + 64) / 128 = 128.
  auto un = [a](std::uint32_t c) { return (c * 255 + a / 2) / a; };
  return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

bool Surface::SavePng(std::string_view path) const {
  // A surface that draws through a paint message's context has no image, so it cannot be saved.
  if (!m_impl->surface) return false;
  cairo_surface_flush(m_impl->surface);
  return cairo_surface_write_to_png(m_impl->surface, SystemToUtf8(path).c_str()) ==
         CAIRO_STATUS_SUCCESS;
}

}  // namespace platform
