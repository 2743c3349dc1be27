// The scene on the page's canvas: the command-list player, and the direct-call drawing it was
// measured against.
#include "lib/render_binding.hpp"

#include <cmath>
#include <string>
#include <unordered_map>

#include "game/game.hpp"
#include "gfx/command_list.hpp"
#include "render/scene.hpp"

using emscripten::val;

namespace lib {

namespace {

// The player, as JavaScript source; @Name@ stands for the number of operation Name.
constexpr const char* PLAYER_SOURCE = R"JS(
const S = [];
return function play(ctx, o, objs, fresh, count, reset) {
  if (reset) S.length = 0;
  if (count > 0) for (const s of fresh.split('\0')) S.push(s);
  const n = o.length;
  let i = 0;
  while (i < n) {
    try {
      while (i < n) {
        const a = i + 1;
        switch (o[i]) {
          case @Save@: i = a; ctx.save(); break;
          case @Restore@: i = a; ctx.restore(); break;
          case @Translate@: i = a + 2; ctx.translate(o[a], o[a + 1]); break;
          case @Scale@: i = a + 2; ctx.scale(o[a], o[a + 1]); break;
          case @Rotate@: i = a + 1; ctx.rotate(o[a]); break;
          case @FillStyle@: i = a + 1; ctx.fillStyle = S[o[a]]; break;
          case @StrokeStyle@: i = a + 1; ctx.strokeStyle = S[o[a]]; break;
          case @Linear@: {
            const k = o[a + 4];
            i = a + 5 + 2 * k;
            const g = ctx.createLinearGradient(o[a], o[a + 1], o[a + 2], o[a + 3]);
            for (let j = a + 5; j < i; j += 2) g.addColorStop(o[j], S[o[j + 1]]);
            ctx.fillStyle = g;
            break;
          }
          case @Radial@: {
            const k = o[a + 6];
            i = a + 7 + 2 * k;
            const g = ctx.createRadialGradient(o[a], o[a + 1], o[a + 2], o[a + 3], o[a + 4], o[a + 5]);
            for (let j = a + 7; j < i; j += 2) g.addColorStop(o[j], S[o[j + 1]]);
            ctx.fillStyle = g;
            break;
          }
          case @LineWidth@: i = a + 1; ctx.lineWidth = o[a]; break;
          case @Alpha@: i = a + 1; ctx.globalAlpha = o[a]; break;
          case @Composite@: i = a + 1; ctx.globalCompositeOperation = S[o[a]]; break;
          case @Font@: i = a + 1; ctx.font = S[o[a]]; break;
          case @Align@: i = a + 1; ctx.textAlign = S[o[a]]; break;
          case @Dash@: i = a + 1 + o[a]; ctx.setLineDash(Array.from(o.subarray(a + 1, i))); break;
          case @BeginPath@: i = a; ctx.beginPath(); break;
          case @MoveTo@: i = a + 2; ctx.moveTo(o[a], o[a + 1]); break;
          case @LineTo@: i = a + 2; ctx.lineTo(o[a], o[a + 1]); break;
          case @ClosePath@: i = a; ctx.closePath(); break;
          case @Arc@: i = a + 5; ctx.arc(o[a], o[a + 1], o[a + 2], o[a + 3], o[a + 4]); break;
          case @Ellipse@: i = a + 7; ctx.ellipse(o[a], o[a + 1], o[a + 2], o[a + 3], o[a + 4], o[a + 5], o[a + 6]); break;
          case @Fill@: i = a; ctx.fill(); break;
          case @Stroke@: i = a; ctx.stroke(); break;
          case @FillRect@: i = a + 4; ctx.fillRect(o[a], o[a + 1], o[a + 2], o[a + 3]); break;
          case @FillText@: i = a + 3; ctx.fillText(S[o[a]], o[a + 1], o[a + 2]); break;
          case @StrokeText@: i = a + 3; ctx.strokeText(S[o[a]], o[a + 1], o[a + 2]); break;
          case @Image@: i = a + 5; ctx.drawImage(objs[o[a]], o[a + 1], o[a + 2], o[a + 3], o[a + 4]); break;
          case @ImagePart@:
            i = a + 9;
            ctx.drawImage(objs[o[a]], o[a + 1], o[a + 2], o[a + 3], o[a + 4], o[a + 5], o[a + 6], o[a + 7], o[a + 8]);
            break;
          default: return;
        }
      }
    } catch (e) {
      // A canvas call that raises (a gradient with non-finite numbers, say) is skipped.
    }
  }
};
)JS";

// Replaces each @Name@ token with the index of its operation in gfx::OPS, so the numbers in the
// player's switch match the ones the command list writes; an operation at index 3 has every @Name@
// token turned into the text 3. The catch in the player can resume at the next operation because
// each case moves i past its arguments before making the canvas call.
std::string player_source() {
  std::string src = PLAYER_SOURCE;
  for (size_t op = 0; op < size_t(gfx::Op::Count); ++op) {
    const std::string token = "@" + std::string(gfx::OPS[op].code) + "@";
    // Searching again from the start after each replacement ends, because the digits put in can
    // never form the token again.
    for (size_t at = src.find(token); at != std::string::npos; at = src.find(token))
      src.replace(at, token.size(), std::to_string(op));
  }
  return src;
}

// Lets zero through but refuses NaN, infinities and negative radii; the canvas raises on a
// negative radius, so direct calls are filtered here where the player relies on its catch.
bool usable_radius(double r) { return std::isfinite(r) && r >= 0; }

// The command list, with the canvas's live size and the page's text measurement.
class CanvasCommands : public gfx::CommandList {
 public:
  // Supplies only the canvas size; recording and the string and object tables come from
  // gfx::CommandList.
  explicit CanvasCommands(val canvas) : canvas_(std::move(canvas)) {}
  // Read from the canvas on each call, so a resize shows in the very next frame.
  double width() const override { return canvas_["width"].as<double>(); }
  double height() const override { return canvas_["height"].as<double>(); }

 private:
  val canvas_;
};

// Every call straight through to the context.
class DirectDraw : public gfx::Draw {
 public:
  DirectDraw(val canvas, val ctx) : canvas_(std::move(canvas)), ctx_(std::move(ctx)) {}
  double width() const override { return canvas_["width"].as<double>(); }
  double height() const override { return canvas_["height"].as<double>(); }
  void save() override { ctx_.call<void>("save"); }
  void restore() override { ctx_.call<void>("restore"); }
  void translate(double x, double y) override { ctx_.call<void>("translate", x, y); }
  void scale(double x, double y) override { ctx_.call<void>("scale", x, y); }
  void rotate(double a) override { ctx_.call<void>("rotate", a); }
  void fill_style(std::string_view css) override { ctx_.set("fillStyle", std::string(css)); }
  void stroke_style(std::string_view css) override { ctx_.set("strokeStyle", std::string(css)); }
  // The sum is non-finite when any coordinate is NaN or infinite, and also when large finite
  // values overflow; a skipped gradient leaves the previous fill style in place.
  void linear_gradient(double x0, double y0, double x1, double y1, std::span<const gfx::Stop> stops) override {
    if (!std::isfinite(x0 + y0 + x1 + y1)) return;
    gradient(ctx_.call<val>("createLinearGradient", x0, y0, x1, y1), stops);
  }
  void radial_gradient(double x0, double y0, double r0, double x1, double y1, double r1,
                       std::span<const gfx::Stop> stops) override {
    // A radial gradient also needs both radii to pass usable_radius, since a negative radius would
    // make createRadialGradient raise.
    if (!std::isfinite(x0 + y0 + x1 + y1) || !usable_radius(r0) || !usable_radius(r1)) return;
    gradient(ctx_.call<val>("createRadialGradient", x0, y0, r0, x1, y1, r1), stops);
  }
  void line_width(double w) override { ctx_.set("lineWidth", w); }
  void global_alpha(double a) override { ctx_.set("globalAlpha", a); }
  void composite(std::string_view op) override { ctx_.set("globalCompositeOperation", std::string(op)); }
  void font(std::string_view css) override { ctx_.set("font", std::string(css)); }
  void text_align(std::string_view a) override { ctx_.set("textAlign", std::string(a)); }
  // Builds a fresh JavaScript array on every call; an empty pattern gives an empty array, which
  // turns dashing off.
  void line_dash(std::span<const double> pattern) override {
    val arr = val::array();
    for (double v : pattern) arr.call<void>("push", v);
    ctx_.call<void>("setLineDash", arr);
  }
  void begin_path() override { ctx_.call<void>("beginPath"); }
  void move_to(double x, double y) override { ctx_.call<void>("moveTo", x, y); }
  void line_to(double x, double y) override { ctx_.call<void>("lineTo", x, y); }
  void close_path() override { ctx_.call<void>("closePath"); }
  void arc(double x, double y, double r, double a0, double a1) override {
    if (usable_radius(r)) ctx_.call<void>("arc", x, y, r, a0, a1);
  }
  void ellipse(double x, double y, double rx, double ry, double rot, double a0, double a1) override {
    if (usable_radius(rx) && usable_radius(ry)) ctx_.call<void>("ellipse", x, y, rx, ry, rot, a0, a1);
  }
  void fill() override { ctx_.call<void>("fill"); }
  void stroke() override { ctx_.call<void>("stroke"); }
  void fill_rect(double x, double y, double w, double h) override { ctx_.call<void>("fillRect", x, y, w, h); }
  void fill_text(std::string_view s, double x, double y) override {
    ctx_.call<void>("fillText", std::string(s), x, y);
  }
  void stroke_text(std::string_view s, double x, double y) override {
    ctx_.call<void>("strokeText", std::string(s), x, y);
  }
  // Yields nullopt when the width is not a number, so callers can tell a failed measurement from a
  // width of zero.
  std::optional<double> measure_text(std::string_view s) override {
    val w = ctx_.call<val>("measureText", std::string(s))["width"];
    if (!w.isNumber()) return std::nullopt;
    return w.as<double>();
  }
  // A null image draws nothing.
  void draw_image(const std::shared_ptr<gfx::Image>& img, double dx, double dy, double dw, double dh) override {
    if (img) ctx_.call<void>("drawImage", image_element(*img), dx, dy, dw, dh);
  }
  void draw_surface(const gfx::Surface& s, double dx, double dy, double dw, double dh) override {
    ctx_.call<void>("drawImage", surface_canvas(s), dx, dy, dw, dh);
  }
  void draw_surface_part(const gfx::Surface& s, double sx, double sy, double sw, double sh, double dx, double dy,
                         double dw, double dh) override {
    ctx_.call<void>("drawImage", surface_canvas(s), sx, sy, sw, sh, dx, dy, dw, dh);
  }

 private:
  // The stops are added in the given order before the gradient becomes the fill style, so it is
  // complete when set.
  void gradient(val g, std::span<const gfx::Stop> stops) {
    for (const gfx::Stop& s : stops) g.call<void>("addColorStop", s.offset, std::string(s.color));
    ctx_.set("fillStyle", g);
  }
  val canvas_;
  val ctx_;
};

// Text widths by font and text, measured once on a canvas of our own. Health numbers change
// rarely, so nearly every label is a hit; the table is dropped when it grows large.
class TextWidths {
 public:
  // The canvas is never attached to the page, and setting its font leaves the state of the visible
  // context alone.
  TextWidths() {
    val canvas = val::global("document").call<val>("createElement", std::string("canvas"));
    ctx_ = canvas.call<val>("getContext", std::string("2d"));
  }
  // The key joins font and text with a newline, so font "20px sans" and text "37" give "20px
  // sans\n37". A missing width is cached too, so a failed text is not measured again until the
  // table is dropped.
  std::optional<double> measure(std::string_view font, std::string_view text) {
    std::string key = std::string(font) + '\n' + std::string(text);
    if (auto it = widths_.find(key); it != widths_.end()) return it->second;
    // At 1025 entries the whole table is cleared before the new one goes in, so it never holds
    // more than 1025.
    if (widths_.size() > 1024) widths_.clear();
    // The font is set on every miss because this one context serves every font.
    ctx_.set("font", std::string(font));
    val w = ctx_.call<val>("measureText", std::string(text))["width"];
    std::optional<double> width;
    if (w.isNumber()) width = w.as<double>();
    widths_.emplace(std::move(key), width);
    return width;
  }

 private:
  val ctx_ = val::null();
  std::unordered_map<std::string, std::optional<double>> widths_;
};

}  // namespace

// The player is built once: the Function body runs a single time and returns play, whose string
// table S lives on in its closure across frames. The lambda captures this, which stays valid
// because Impl sits behind a unique_ptr and is never moved; widths is built before the constructor
// body runs.
struct Screen::Impl {
  // ctx is copied rather than moved because direct needs it as well.
  Impl(val canvas, val ctx) : ctx(ctx), commands(canvas), direct(canvas, ctx) {
    val make = val::global("Function").new_(val(player_source()));
    player = make();
    commands.set_measure([this](std::string_view font, std::string_view text) { return widths.measure(font, text); });
  }
  val ctx;
  CanvasCommands commands;
  DirectDraw direct;
  TextWidths widths;
  val player = val::null();
  // Reused every frame; entries are overwritten by index, and entries beyond the current frame's
  // object count are left as they were.
  val objects = val::array();
  // Starts false, so drawing goes through the command list.
  bool use_direct = false;
};

// The destructor is defaulted here, where Impl is a complete type, as unique_ptr requires.
Screen::Screen(val canvas, val ctx) : impl_(std::make_unique<Impl>(std::move(canvas), std::move(ctx))) {}
Screen::~Screen() = default;

gfx::Draw* Screen::draw() {
  return impl_->use_direct ? static_cast<gfx::Draw*>(&impl_->direct) : &impl_->commands;
}

// The game's screen pointer is updated together with the flag, so the core always draws into the
// object that render expects.
void Screen::set_direct(Game& g, bool direct) {
  impl_->use_direct = direct;
  g.platform.screen = draw();
}

// In direct mode, drawing happens during scene.render and nothing more is needed. Otherwise a
// frame is recorded, and then objects, new strings, operations and the reset flag are handed to
// the player in a single call.
void Screen::render(render::Scene& scene, Game& g) {
  Impl& s = *impl_;
  if (s.use_direct) {
    scene.render(g);
    return;
  }
  s.commands.begin_frame();
  scene.render(g);
  const auto& objects = s.commands.objects();
  // Object indices match the ones recorded in image operations, so objs[o[a]] in the player finds
  // the right element.
  for (size_t i = 0; i < objects.size(); ++i) {
    const auto& o = objects[i];
    if (auto* img = std::get_if<std::shared_ptr<gfx::Image>>(&o)) {
      s.objects.set(i, image_element(**img));
    } else {
      // The one other alternative in the variant is a surface pointer.
      s.objects.set(i, surface_canvas(*std::get<const gfx::Surface*>(o)));
    }
  }
  // Texts the player has not seen yet travel as one string, separated by NUL characters.
  const auto& strings = s.commands.strings();
  std::string fresh;
  // With 10 strings and unsent_from 7, count is 3 and fresh is "a\0b\0c". count travels separately
  // because an empty fresh string is ambiguous: with count 1 its split still pushes one empty
  // text, while with count 0 nothing is pushed.
  size_t count = strings.size() - s.commands.unsent_from();
  for (size_t i = s.commands.unsent_from(); i < strings.size(); ++i) {
    if (i > s.commands.unsent_from()) fresh += '\0';
    // A NUL inside a text becomes a space, so splitting cannot turn one text into two and shift
    // every later index.
    for (char c : strings[i]) fresh += c == '\0' ? ' ' : c;
  }
  const auto& ops = s.commands.ops();
  // typed_memory_view gives a view onto module memory without copying; the player reads it
  // synchronously before returning.
  s.player(s.ctx, val(emscripten::typed_memory_view(ops.size(), ops.data())), s.objects, fresh, double(count),
           s.commands.reset_pending());
  // Marked only after the player has run, so the next frame sends just the strings recorded after
  // this point.
  s.commands.mark_sent();
}

}  // namespace lib
