// The engine module as the page sees it: Engine, MapPreview and weapons_json.
#include <emscripten/bind.h>
#include <emscripten/em_js.h>
#include <emscripten/em_macros.h>
#include <emscripten/val.h>

#include <memory>
#include <optional>
#include <string>

#include "ai/ai.hpp"
#include "game/game.hpp"
#include "lib/render_binding.hpp"
#include "render/scene.hpp"
#include "terrain/preview.hpp"
#include "util/json_write.hpp"
#include "weapons/weapons.hpp"

using emscripten::EM_VAL;
using emscripten::val;

namespace {

// Raises a JavaScript Error. The wasm build has no C++ exceptions, so nothing unwinds:
// call this only where no local with a destructor is alive (the message is copied first).
std::string pending_error;
[[noreturn]] void throw_error() {
  val::global("Error").new_(val(pending_error)).throw_();
  __builtin_unreachable();
}

class JsImage : public gfx::Image {
 public:
  explicit JsImage(val element) : element_(std::move(element)) {}
  int width() const override { return element_["naturalWidth"].as<int>(); }
  int height() const override { return element_["naturalHeight"].as<int>(); }
  const val& element() const { return element_; }

 private:
  val element_;
};

class JsSurface : public gfx::Surface {
 public:
  JsSurface(int w, int h) : w_(w), h_(h) {
    canvas_ = val::global("document").call<val>("createElement", std::string("canvas"));
    canvas_.set("width", w);
    canvas_.set("height", h);
    ctx_ = canvas_.call<val>("getContext", std::string("2d"));
  }
  int width() const override { return w_; }
  int height() const override { return h_; }
  const val& canvas() const { return canvas_; }

  void fill_rect_color(int x, int y, int w, int h, std::string_view css) override {
    ctx_.set("fillStyle", std::string(css));
    ctx_.call<void>("fillRect", x, y, w, h);
  }
  bool fill_rect_pattern(int x, int y, int w, int h, const gfx::Image& img, double scale) override {
    auto* js = dynamic_cast<const JsImage*>(&img);
    if (!js) return false;
    val pattern = ctx_.call<val>("createPattern", js->element(), std::string("repeat"));
    if (pattern.isNull() || pattern.isUndefined()) return false;
    val m = val::object();
    m.set("a", scale);
    m.set("d", scale);
    pattern.call<void>("setTransform", m);
    ctx_.set("fillStyle", pattern);
    ctx_.call<void>("fillRect", x, y, w, h);
    return true;
  }
  void get_pixels(int x, int y, int w, int h, uint8_t* out) override {
    val data = ctx_.call<val>("getImageData", x, y, w, h)["data"];
    val(emscripten::typed_memory_view(size_t(w) * h * 4, out)).call<void>("set", data);
  }
  void put_pixels(int x, int y, int w, int h, const uint8_t* in) override {
    val image = ctx_.call<val>("createImageData", w, h);
    image["data"].call<void>("set", val(emscripten::typed_memory_view(size_t(w) * h * 4, in)));
    ctx_.call<void>("putImageData", image, x, y);
  }
  void carve_circle(double x, double y, double r) override {
    ctx_.call<void>("save");
    ctx_.set("globalCompositeOperation", std::string("source-atop"));
    ctx_.call<void>("beginPath");
    ctx_.call<void>("arc", x, y, r + 3, 0, 6.283185307179586);
    ctx_.set("strokeStyle", std::string("rgba(30,5,45,0.75)"));
    ctx_.set("lineWidth", 9);
    ctx_.call<void>("stroke");
    ctx_.set("globalCompositeOperation", std::string("destination-out"));
    ctx_.call<void>("beginPath");
    ctx_.call<void>("arc", x, y, r, 0, 6.283185307179586);
    ctx_.call<void>("fill");
    ctx_.call<void>("restore");
  }
  void draw_image(const gfx::Image& img, int x, int y) override {
    ctx_.call<void>("drawImage", static_cast<const JsImage&>(img).element(), x, y);
  }

 private:
  int w_, h_;
  val canvas_ = val::null();
  val ctx_ = val::null();
};

class JsGraphics : public gfx::Graphics {
 public:
  std::unique_ptr<gfx::Surface> make_surface(int w, int h) override { return std::make_unique<JsSurface>(w, h); }
};

class JsRandom : public CosmeticRandom {
 public:
  double next() override { return math_.call<double>("random"); }

 private:
  val math_ = val::global("Math");
};

// Calls one of the page's Host callbacks with the arguments in `args`. A callback that throws
// is caught here: the exception must not unwind through the module (built without C++
// exceptions, it would leave the engine half-way through a call), and one page error must not
// end the battle. The first throw of each callback is told on the console. What the callback
// returned, or undefined after a throw.
EM_JS(EM_VAL, korvalle_call_host, (EM_VAL host, EM_VAL name, EM_VAL args, EM_VAL thrown), {
  var page = Emval.toValue(host);
  var method = Emval.toValue(name);
  try {
    return Emval.toHandle(page[method].apply(page, Emval.toValue(args)));
  } catch (err) {
    var seen = Emval.toValue(thrown);
    if (!seen[method]) {
      seen[method] = true;
      console.error("Korvalle: the page's " + method + " callback threw; the battle goes on without it.", err);
    }
    return Emval.toHandle(undefined);
  }
});

class JsHost : public Host {
 public:
  explicit JsHost(val host) : host_(std::move(host)) {
    has_record_ = host_["record"].typeOf().as<std::string>() == "function";
  }
  // A banner without a colour is called with the text alone: the colour is absent (undefined).
  void banner(std::string_view text, std::optional<std::string_view> color) override {
    val args = val::array();
    args.set(0, std::string(text));
    if (color) args.set(1, std::string(*color));
    call("banner", args);
  }
  void hud() override { call("hud", val::array()); }
  void voice(std::string_view key, double rate, bool force) override {
    val args = val::array();
    args.set(0, std::string(key));
    args.set(1, rate);
    args.set(2, force);
    call("voice", args);
  }
  void send(std::string_view message) override {
    val args = val::array();
    args.set(0, std::string(message));
    call("send", args);
  }
  void sfx(std::string_view name, double intensity) override {
    val args = val::array();
    args.set(0, std::string(name));
    args.set(1, intensity);
    call("sfx", args);
  }
  void over(int32_t winner) override {
    val args = val::array();
    args.set(0, winner);
    call("over", args);
  }
  void record(std::string_view text, int64_t tick) override {
    if (!has_record_) return;
    val args = val::array();
    args.set(0, std::string(text));
    args.set(1, double(tick));
    call("record", args);
  }
  // Asked for while the engine works (building the match, drawing): a picture callback that
  // throws counts as a picture not loaded yet.
  std::shared_ptr<gfx::Image> image(std::string_view key) override {
    val args = val::array();
    args.set(0, std::string(key));
    val el = call("image", args);
    // isTrue() is "is the value true", not truthiness: an element needs as<bool>().
    if (!el.as<bool>() || !el["complete"].isTrue()) return nullptr;
    val width = el["naturalWidth"];
    if (!width.isNumber() || width.as<double>() <= 0) return nullptr;
    return std::make_shared<JsImage>(std::move(el));
  }

  // Once the engine is freed (or deleted), the page hears nothing more from it.
  void close() { open_ = false; }
  bool open() const { return open_; }

 private:
  val call(const char* name, const val& args) {
    return val::take_ownership(
        korvalle_call_host(host_.as_handle(), val(name).as_handle(), args.as_handle(), thrown_.as_handle()));
  }

  val host_;
  val thrown_ = val::object();  // callback names that have thrown, told once each
  bool has_record_ = false;
  bool open_ = true;
};

// The surface the terrain paints into, as the canvas element the page can draw.
val surface_canvas(gfx::Surface& s) { return static_cast<JsSurface&>(s).canvas(); }

}  // namespace

val lib::image_element(const gfx::Image& img) { return static_cast<const JsImage&>(img).element(); }
val lib::surface_canvas(const gfx::Surface& s) { return static_cast<const JsSurface&>(s).canvas(); }

// One match. What the match has to tell the page it gathers while it steps; every changing
// call hands that over once the engine has finished its own work, so the page's callbacks run
// outside the match's step and may call the engine again. Changing calls still refuse to run
// while another call of the same engine is under way (page code the engine calls mid-call:
// a picture asked for while drawing); read-only calls may nest among themselves.
class Engine {
 public:
  static Engine* create(val canvas, std::string config, std::string manifest, val host) {
    Engine* engine = build(std::move(canvas), config, manifest, std::move(host));
    if (!engine) throw_error();
    return engine;
  }

  void render() {
    enter();
    screen_->render(scene_, *game_);
    leave();
  }
  // Test hook: draw through direct canvas calls instead of the command list, to compare them.
  void set_render_direct(bool direct) {
    enter();
    screen_->set_direct(*game_, direct);
    leave();
  }
  // The player's aids: the aim guide (off unless asked for) and the charge meter beside the unit.
  void set_aids(bool aim_guide, bool charge_meter) {
    enter();
    scene_.aim_guide = aim_guide;
    scene_.charge_meter = charge_meter;
    leave();
  }
  void start() {
    enter();
    game_->start();
    leave();
  }
  void tick() {
    enter();
    game_->tick();
    leave();
  }
  bool test_fire(std::string weapon, double aim, double power, double tx, double ty) {
    enter();
    bool fired = game_->test_fire(weapon, aim, power, tx, ty);
    leave();
    return fired;
  }
  // Test hook: the full plan (or the quick one) of unit `unit` with the current set to
  // `wind`, made in one tick (budget 0) or spread over slices of `budget` (ticks plus
  // sub-steps of planned flights), as JSON; "" when the spread plan does not recognise the
  // world it started in, or there is no such unit.
  std::string test_plan(unsigned unit, double wind, int budget, bool quick) {
    enter();
    std::string out;
    if (unit < game_->units.size()) {
      game_->wind = wind;
      const Unit& u = game_->units[unit];
      std::optional<ai::Plan> plan;
      int64_t slices = 0;
      if (budget <= 0) {
        plan = ai::plan_shot(*game_, u, quick);
      } else {
        ai::SpreadPlan spread(*game_, u, quick);
        for (slices = 1; !spread.step(*game_, budget); ++slices) {
        }
        if (spread.matches(*game_, u)) plan = spread.finish(*game_, u);
      }
      if (plan) {
        out = "{\"aim\":";
        json::write_double(out, plan->aim);
        out += ",\"face\":";
        json::write_double(out, plan->face);
        out += ",\"power\":";
        json::write_double(out, plan->power);
        out += ",\"slices\":";
        json::write_int(out, slices);
        out += ",\"tx\":";
        json::write_double(out, plan->tx.value_or(-1));
        out += ",\"weapon\":";
        json::write_string(out, weapons::at(plan->weapon).id);
        out += "}";
      }
    }
    leave();
    return out;
  }
  // Test hook: how many sprite sheets have been prepared since the engine was made.
  double test_sheets_made() {
    read();
    return double(scene_.sheets_made);
  }
  std::string hud() {
    read();
    return game_->hud();
  }
  std::string debug() {
    read();
    return game_->debug();
  }
  // Test hook: the player's zoom factor (0.5 to 2), which the page's wheel and pinch change.
  double test_zoom() {
    read();
    return game_->view.user_zoom;
  }
  // A copy of the terrain's solid/empty grid, row by row, for tests that compare two matches.
  val terrain_grid() {
    read();
    const auto& grid = game_->terrain->grid();
    return val(emscripten::typed_memory_view(grid.size(), grid.data())).call<val>("slice");
  }
  void set_ctrl(unsigned team, std::string ctrl) {
    enter();
    game_->set_ctrl(team, ctrl);
    leave();
  }
  void set_hp(unsigned unit, int hp) {
    enter();
    game_->set_hp(unit, hp);
    leave();
  }
  // A seat left the online match for good: every remaining page calls this with its team, and
  // exactly one of them (the lowest seat still in the room) with take_over true.
  void team_left(unsigned team, bool take_over) {
    enter();
    game_->team_left(team, take_over);
    leave();
  }
  void on_net(std::string message) {
    enter();
    game_->on_net(message);
    leave();
  }
  void press(std::string key, bool down) {
    enter();
    game_->press(key, down);
    leave();
  }
  void pointer(double x, double y, std::string kind, bool touch) {
    enter();
    game_->pointer(x, y, kind, touch, canvas_["width"].as<double>(), canvas_["height"].as<double>());
    leave();
  }
  bool select_weapon(std::string id) {
    enter();
    bool selected = game_->select_weapon(id);
    leave();
    return selected;
  }
  bool is_human_turn() {
    read();
    return game_->is_human_turn();
  }
  void clear_keys() {
    enter();
    game_->input.release_keys();
    leave();
  }
  void pan(double dx, double dy) {
    enter();
    game_->pan(dx, dy);
    leave();
  }
  void zoom_by(double factor) {
    enter();
    game_->zoom_by(factor);
    leave();
  }
  bool paused() {
    read();
    return game_->paused;
  }
  void set_paused(bool p) {
    enter();
    game_->paused = p;
    leave();
  }
  void free() {
    enter();
    game_.reset();
    scene_ = render::Scene{};
    screen_.reset();
    js_host_->close();
    js_host_.reset();
    canvas_ = val::null();
    ctx_ = val::null();
    busy_ = false;
  }
  ~Engine() {
    if (js_host_) js_host_->close();
  }

 private:
  static Engine* build(val canvas, const std::string& config, const std::string& manifest, val host) {
    auto engine = std::unique_ptr<Engine>(new Engine());
    engine->canvas_ = std::move(canvas);
    engine->ctx_ = engine->canvas_.call<val>("getContext", std::string("2d"));
    engine->js_host_ = std::make_shared<JsHost>(std::move(host));
    engine->screen_ = std::make_unique<lib::Screen>(engine->canvas_, engine->ctx_);
    Platform platform{engine->js_host_.get(), &engine->graphics_, &engine->random_, engine->screen_->draw()};
    auto game = Game::create(config, manifest, platform);
    if (!game.ok()) {
      pending_error = game.error();
      return nullptr;
    }
    engine->game_ = game.take();
    engine->game_->hold_calls = true;
    engine->game_->brain = std::make_unique<ai::Computer>();
    engine->scene_.prepare(*engine->game_);
    return engine.release();
  }

  void check_alive() {
    if (!game_) {
      pending_error = "this Engine has been freed";
      throw_error();
    }
  }
  void enter() {
    check_alive();
    if (busy_) {
      pending_error = "Engine called from inside one of its own calls";
      throw_error();
    }
    busy_ = true;
  }
  // The engine's own work is done: the page hears what it was told meanwhile.
  void leave() {
    busy_ = false;
    hand_over();
  }
  void read() {
    check_alive();
    if (busy_) {
      pending_error = "Engine read from inside one of its own changing calls";
      throw_error();
    }
  }
  // The calls gathered by the engine's work, in the order they were made. A callback may call
  // this engine again (its own calls are handed over inside it), free it or even delete it:
  // the loop holds the calls and the host itself and touches nothing of the engine, and once
  // the engine is freed the rest is not told.
  void hand_over() {
    if (!game_ || game_->outbox.empty()) return;
    const std::vector<HostCall> calls = game_->take_calls();
    const std::shared_ptr<JsHost> host = js_host_;
    for (const HostCall& c : calls) {
      if (!host->open()) break;
      deliver(*host, c);
    }
  }

  Engine() = default;
  std::unique_ptr<Game> game_;
  render::Scene scene_;
  std::shared_ptr<JsHost> js_host_;
  std::unique_ptr<lib::Screen> screen_;
  JsGraphics graphics_;
  JsRandom random_;
  val canvas_ = val::null();
  val ctx_ = val::null();
  bool busy_ = false;
};

class MapPreviewHandle {
 public:
  static MapPreviewHandle* create(double seed, std::string theme, std::string map, val texture) {
    MapPreviewHandle* handle = build(seed, theme, map, std::move(texture));
    if (!handle) throw_error();
    return handle;
  }
  void stroke(double x, double y, double r, bool add) {
    check_alive();
    preview_->stroke(x, y, r, add);
  }
  double water_y() {
    check_alive();
    return preview_->water_y();
  }
  val canvas() {
    check_alive();
    return surface_canvas(preview_->terrain().picture());
  }
  void free() {
    check_alive();
    preview_.reset();
  }

 private:
  static MapPreviewHandle* build(double seed, const std::string& theme, const std::string& map, val texture) {
    // The editor shows a texture even while it is still loading.
    std::shared_ptr<gfx::Image> image;
    if (texture.as<bool>() && texture.typeOf().as<std::string>() == "object")
      image = std::make_shared<JsImage>(std::move(texture));
    auto handle = std::unique_ptr<MapPreviewHandle>(new MapPreviewHandle());
    auto preview = terrain::MapPreview::make(seed, theme, map, image, handle->graphics_);
    if (!preview.ok()) {
      pending_error = preview.error();
      return nullptr;
    }
    handle->preview_ = std::make_unique<terrain::MapPreview>(preview.take());
    return handle.release();
  }
  void check_alive() {
    if (!preview_) {
      pending_error = "this MapPreview has been freed";
      throw_error();
    }
  }
  MapPreviewHandle() = default;
  JsGraphics graphics_;
  std::unique_ptr<terrain::MapPreview> preview_;
};

std::string weapons_json_text() { return weapons::weapons_json(); }

EMSCRIPTEN_BINDINGS(korvalle_game) {
  emscripten::class_<Engine>("Engine")
      .constructor(&Engine::create, emscripten::allow_raw_pointers())
      .function("start", &Engine::start)
      .function("tick", &Engine::tick)
      .function("render", &Engine::render)
      .function("set_aids", &Engine::set_aids)
      .function("set_render_direct", &Engine::set_render_direct)
      .function("test_fire", &Engine::test_fire)
      .function("test_plan", &Engine::test_plan)
      .function("test_sheets_made", &Engine::test_sheets_made)
      .function("test_zoom", &Engine::test_zoom)
      .function("on_net", &Engine::on_net)
      .function("team_left", &Engine::team_left)
      .function("press", &Engine::press)
      .function("pointer", &Engine::pointer)
      .function("select_weapon", &Engine::select_weapon)
      .function("is_human_turn", &Engine::is_human_turn)
      .function("clear_keys", &Engine::clear_keys)
      .function("pan", &Engine::pan)
      .function("zoom_by", &Engine::zoom_by)
      .function("hud", &Engine::hud)
      .function("debug", &Engine::debug)
      .function("terrain_grid", &Engine::terrain_grid)
      .function("set_ctrl", &Engine::set_ctrl)
      .function("set_hp", &Engine::set_hp)
      .function("paused", &Engine::paused)
      .function("set_paused", &Engine::set_paused)
      .function("free", &Engine::free);
  emscripten::class_<MapPreviewHandle>("MapPreview")
      .constructor(&MapPreviewHandle::create, emscripten::allow_raw_pointers())
      .function("stroke", &MapPreviewHandle::stroke)
      .function("water_y", &MapPreviewHandle::water_y)
      .function("canvas", &MapPreviewHandle::canvas)
      .function("free", &MapPreviewHandle::free);
  emscripten::function("weapons_json", &weapons_json_text);
}
