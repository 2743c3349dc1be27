#pragma once
// The drawing calls the scene makes, one for one with the canvas 2D context's. The page's
// canvas is reached through an implementation of this interface; the command list below
// records the calls so that a frame can be replayed in one pass (in the browser) or read
// back (in tests).
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "gfx/picture.hpp"

namespace gfx {

// One colour stop of a gradient.
struct Stop {
  double offset;
  std::string_view color;
};

class Draw {
 public:
  virtual ~Draw() = default;
  // The canvas size in device pixels, read afresh at every call.
  virtual double width() const = 0;
  virtual double height() const = 0;

  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void translate(double x, double y) = 0;
  virtual void scale(double x, double y) = 0;
  virtual void rotate(double angle) = 0;

  virtual void fill_style(std::string_view css) = 0;
  virtual void stroke_style(std::string_view css) = 0;
  // A gradient made and set as the fill style.
  virtual void linear_gradient(double x0, double y0, double x1, double y1, std::span<const Stop> stops) = 0;
  virtual void radial_gradient(double x0, double y0, double r0, double x1, double y1, double r1,
                               std::span<const Stop> stops) = 0;
  virtual void line_width(double w) = 0;
  virtual void global_alpha(double a) = 0;
  virtual void composite(std::string_view op) = 0;
  virtual void font(std::string_view css) = 0;
  virtual void text_align(std::string_view align) = 0;
  virtual void line_dash(std::span<const double> pattern) = 0;

  virtual void begin_path() = 0;
  virtual void move_to(double x, double y) = 0;
  virtual void line_to(double x, double y) = 0;
  virtual void close_path() = 0;
  virtual void arc(double x, double y, double r, double a0, double a1) = 0;
  virtual void ellipse(double x, double y, double rx, double ry, double rotation, double a0, double a1) = 0;
  virtual void fill() = 0;
  virtual void stroke() = 0;
  virtual void fill_rect(double x, double y, double w, double h) = 0;

  virtual void fill_text(std::string_view text, double x, double y) = 0;
  virtual void stroke_text(std::string_view text, double x, double y) = 0;
  // Width of the text in the current font, or nothing when it cannot be measured.
  virtual std::optional<double> measure_text(std::string_view text) = 0;

  virtual void draw_image(const std::shared_ptr<Image>& img, double dx, double dy, double dw, double dh) = 0;
  virtual void draw_surface(const Surface& s, double dx, double dy, double dw, double dh) = 0;
  virtual void draw_surface_part(const Surface& s, double sx, double sy, double sw, double sh, double dx, double dy,
                                 double dw, double dh) = 0;
};

}  // namespace gfx
