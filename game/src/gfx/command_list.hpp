#pragma once
// A frame's drawing as a compact list: numbers in one array (an operation code, then its
// arguments), texts interned once and referred to by index, pictures by their place in the
// frame's object table. The browser binding replays the list on the canvas in one pass;
// tests read it back as text.
#include <cstdint>
#include <functional>
#include <memory>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "gfx/draw.hpp"

namespace gfx {

// The operations, once: X(code, canvas name, argument count). A string or picture argument
// is an index; -1 marks the operations that carry their own length. The enum, the readable
// form and the browser's player (which spells each code as @Code@) all follow this table.
#define KORVALLE_DRAW_OPS(X)         \
  X(Save, "save", 0)                 \
  X(Restore, "restore", 0)           \
  X(Translate, "translate", 2)       \
  X(Scale, "scale", 2)               \
  X(Rotate, "rotate", 1)             \
  X(FillStyle, "fillStyle", 1)       \
  X(StrokeStyle, "strokeStyle", 1)   \
  X(Linear, "linear", -1)            /* x0 y0 x1 y1 n (offset str)*n */ \
  X(Radial, "radial", -1)            /* x0 y0 r0 x1 y1 r1 n (offset str)*n */ \
  X(LineWidth, "lineWidth", 1)       \
  X(Alpha, "globalAlpha", 1)         \
  X(Composite, "composite", 1)       \
  X(Font, "font", 1)                 \
  X(Align, "textAlign", 1)           \
  X(Dash, "lineDash", -1)            /* n value*n */ \
  X(BeginPath, "beginPath", 0)       \
  X(MoveTo, "moveTo", 2)             \
  X(LineTo, "lineTo", 2)             \
  X(ClosePath, "closePath", 0)       \
  X(Arc, "arc", 5)                   \
  X(Ellipse, "ellipse", 7)           \
  X(Fill, "fill", 0)                 \
  X(Stroke, "stroke", 0)             \
  X(FillRect, "fillRect", 4)         \
  X(FillText, "fillText", 3)         /* str x y */ \
  X(StrokeText, "strokeText", 3)     /* str x y */ \
  X(Image, "drawImage", 5)           /* obj dx dy dw dh */ \
  X(ImagePart, "drawImagePart", 9)   /* obj sx sy sw sh dx dy dw dh */

enum class Op : uint8_t {
#define KORVALLE_OP_ENUM(code, name, args) code,
  KORVALLE_DRAW_OPS(KORVALLE_OP_ENUM)
#undef KORVALLE_OP_ENUM
  Count
};

struct OpRow {
  std::string_view code;  // the enumerator's name
  const char* name;       // the readable name, as the canvas calls it
  int args;
};
inline constexpr OpRow OPS[] = {
#define KORVALLE_OP_ROW(code, name, args) {#code, name, args},
    KORVALLE_DRAW_OPS(KORVALLE_OP_ROW)
#undef KORVALLE_OP_ROW
};
static_assert(std::size(OPS) == size_t(Op::Count));

const char* op_name(Op op);

class CommandList : public Draw {
 public:
  using Object = std::variant<std::shared_ptr<Image>, const Surface*>;
  // Measures a text in a font (CSS shorthand); without one, measuring fails.
  using Measure = std::function<std::optional<double>(std::string_view font, std::string_view text)>;

  // Starts a new frame: the operations and the object table are emptied; interned texts stay
  // (the player keeps its copy) unless there are so many that both sides start afresh.
  void begin_frame();
  void set_size(double w, double h) {
    w_ = w;
    h_ = h;
  }
  void set_measure(Measure m) { measure_ = std::move(m); }

  const std::vector<double>& ops() const { return ops_; }
  const std::vector<Object>& objects() const { return objects_; }
  const std::vector<std::string>& strings() const { return strings_; }
  // Texts interned since the last `mark_sent`, and whether the player must forget its table first.
  size_t unsent_from() const { return sent_; }
  bool reset_pending() const { return reset_; }
  void mark_sent() {
    sent_ = strings_.size();
    reset_ = false;
  }

  // The frame as readable lines, one per call: "arc 10 20 5 0 6.283185307179586".
  std::vector<std::string> describe() const;

  double width() const override { return w_; }
  double height() const override { return h_; }
  void save() override;
  void restore() override;
  void translate(double x, double y) override { put(Op::Translate, x, y); }
  void scale(double x, double y) override { put(Op::Scale, x, y); }
  void rotate(double angle) override { put(Op::Rotate, angle); }
  void fill_style(std::string_view css) override { put(Op::FillStyle, text(css)); }
  void stroke_style(std::string_view css) override { put(Op::StrokeStyle, text(css)); }
  void linear_gradient(double x0, double y0, double x1, double y1, std::span<const Stop> stops) override;
  void radial_gradient(double x0, double y0, double r0, double x1, double y1, double r1,
                       std::span<const Stop> stops) override;
  void line_width(double w) override { put(Op::LineWidth, w); }
  void global_alpha(double a) override { put(Op::Alpha, a); }
  void composite(std::string_view op) override { put(Op::Composite, text(op)); }
  void font(std::string_view css) override;
  void text_align(std::string_view align) override { put(Op::Align, text(align)); }
  void line_dash(std::span<const double> pattern) override;
  void begin_path() override { put(Op::BeginPath); }
  void move_to(double x, double y) override { put(Op::MoveTo, x, y); }
  void line_to(double x, double y) override { put(Op::LineTo, x, y); }
  void close_path() override { put(Op::ClosePath); }
  void arc(double x, double y, double r, double a0, double a1) override { put(Op::Arc, x, y, r, a0, a1); }
  void ellipse(double x, double y, double rx, double ry, double rotation, double a0, double a1) override {
    put(Op::Ellipse, x, y, rx, ry, rotation, a0, a1);
  }
  void fill() override { put(Op::Fill); }
  void stroke() override { put(Op::Stroke); }
  void fill_rect(double x, double y, double w, double h) override { put(Op::FillRect, x, y, w, h); }
  void fill_text(std::string_view s, double x, double y) override { put(Op::FillText, text(s), x, y); }
  void stroke_text(std::string_view s, double x, double y) override { put(Op::StrokeText, text(s), x, y); }
  std::optional<double> measure_text(std::string_view s) override;
  void draw_image(const std::shared_ptr<Image>& img, double dx, double dy, double dw, double dh) override;
  void draw_surface(const Surface& s, double dx, double dy, double dw, double dh) override;
  void draw_surface_part(const Surface& s, double sx, double sy, double sw, double sh, double dx, double dy,
                         double dw, double dh) override;

  // Past this many interned texts the table is dropped at the next frame.
  static constexpr size_t MAX_STRINGS = 4096;

 private:
  template <typename... A>
  void put(Op op, A... args) {
    ops_.push_back(double(op));
    (ops_.push_back(double(args)), ...);
  }
  double text(std::string_view s);
  void stops(std::span<const Stop> stops);

  std::vector<double> ops_;
  std::vector<Object> objects_;
  std::vector<std::string> strings_;
  std::unordered_map<std::string, uint32_t> ids_;
  size_t sent_ = 0;
  bool reset_ = false;
  // The font as the canvas would have it, for measuring: current value and the saved ones.
  std::string font_ = "10px sans-serif";
  std::vector<std::string> font_stack_;
  Measure measure_;
  double w_ = 1050, h_ = 700;
};

}  // namespace gfx
