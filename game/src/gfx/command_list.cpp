/*
 * Records each Draw call as numbers appended to one array: the operation's code from the OPS
 * table, then its arguments as doubles, with texts replaced by their index in an interned table
 * kept across frames and pictures by their index in a per-frame object table. begin_frame must run
 * before each frame's calls, since it empties the operations and the object table. describe walks
 * the same array back into readable lines.
 */
#include "gfx/command_list.hpp"

#include "util/json_write.hpp"

namespace gfx {

// Codes at or past Count, which no enumerator has, print as "?".
const char* op_name(Op op) { return size_t(op) < size_t(Op::Count) ? OPS[size_t(op)].name : "?"; }

void CommandList::begin_frame() {
  ops_.clear();
  objects_.clear();
  font_stack_.clear();
  // Texts are dropped only here, at a frame's start, because operations already recorded point
  // into the table; sent_ returns to 0 and reset_ tells the player to forget its copy before it
  // takes the new texts.
  if (strings_.size() > MAX_STRINGS) {
    strings_.clear();
    ids_.clear();
    sent_ = 0;
    reset_ = true;
  }
}

// Equal texts share one index: "red", "blue", "red" give 0, 1, 0; a new text gets the table's size
// before it is added.
double CommandList::text(std::string_view s) {
  auto [it, added] = ids_.try_emplace(std::string(s), uint32_t(strings_.size()));
  if (added) strings_.emplace_back(s);
  return it->second;
}

// The font stack mirrors the canvas's save and restore, so measure_text sees the font that would
// be current.
void CommandList::save() {
  font_stack_.push_back(font_);
  put(Op::Save);
}

void CommandList::restore() {
  // An unmatched restore leaves the font as it is but still records Restore.
  if (!font_stack_.empty()) {
    font_ = std::move(font_stack_.back());
    font_stack_.pop_back();
  }
  put(Op::Restore);
}

void CommandList::font(std::string_view css) {
  font_ = css;
  put(Op::Font, text(css));
}

// Written straight after a gradient's fixed arguments: the count, then offset and text index per
// stop; two stops at 0 and 1 add 2 0 a 1 b.
void CommandList::stops(std::span<const Stop> stops) {
  ops_.push_back(double(stops.size()));
  for (const Stop& s : stops) {
    ops_.push_back(s.offset);
    ops_.push_back(text(s.color));
  }
}

void CommandList::linear_gradient(double x0, double y0, double x1, double y1, std::span<const Stop> s) {
  put(Op::Linear, x0, y0, x1, y1);
  stops(s);
}

void CommandList::radial_gradient(double x0, double y0, double r0, double x1, double y1, double r1,
                                  std::span<const Stop> s) {
  put(Op::Radial, x0, y0, r0, x1, y1, r1);
  stops(s);
}

// Dash carries its own length: the count, then each value, so an empty pattern records Dash 0.
void CommandList::line_dash(std::span<const double> pattern) {
  put(Op::Dash, double(pattern.size()));
  for (double v : pattern) ops_.push_back(v);
}

std::optional<double> CommandList::measure_text(std::string_view s) {
  if (!measure_) return std::nullopt;
  return measure_(font_, s);
}

// A null picture records nothing. The first argument is the picture's place in this frame's object
// table, which begin_frame empties, so indices restart at 0 each frame.
void CommandList::draw_image(const std::shared_ptr<Image>& img, double dx, double dy, double dw, double dh) {
  if (!img) return;
  objects_.emplace_back(img);
  put(Op::Image, double(objects_.size() - 1), dx, dy, dw, dh);
}

void CommandList::draw_surface(const Surface& s, double dx, double dy, double dw, double dh) {
  // Only the surface's address is kept, so the surface must outlive the replay of this frame.
  objects_.emplace_back(&s);
  put(Op::Image, double(objects_.size() - 1), dx, dy, dw, dh);
}

void CommandList::draw_surface_part(const Surface& s, double sx, double sy, double sw, double sh, double dx,
                                    double dy, double dw, double dh) {
  objects_.emplace_back(&s);
  put(Op::ImagePart, double(objects_.size() - 1), sx, sy, sw, sh, dx, dy, dw, dh);
}

std::vector<std::string> CommandList::describe() const {
  std::vector<std::string> lines;
  auto num = [](double v) { return json::format_css_number(v); };
  auto str = [&](double id) { return strings_.at(size_t(id)); };
  auto object = [&](double id) {
    const Object& o = objects_.at(size_t(id));
    if (auto* img = std::get_if<std::shared_ptr<Image>>(&o))
      return "image:" + std::to_string((*img)->width()) + "x" + std::to_string((*img)->height());
    const Surface* s = std::get<const Surface*>(o);
    return "surface:" + std::to_string(s->width()) + "x" + std::to_string(s->height());
  };
  size_t i = 0;
  while (i < ops_.size()) {
    // Each case must consume exactly the arguments its operation wrote, or every later line is
    // misread.
    Op op = Op(int(ops_[i++]));
    std::string line = op_name(op);
    auto arg = [&](std::string s) { line += ' ' + s; };
    switch (op) {
      case Op::FillStyle:
      case Op::StrokeStyle:
      case Op::Composite:
      case Op::Font:
      case Op::Align:
        arg(str(ops_[i++]));
        break;
      case Op::FillText:
      case Op::StrokeText:
        arg('"' + str(ops_[i]) + '"');
        arg(num(ops_[i + 1]));
        arg(num(ops_[i + 2]));
        i += 3;
        break;
      case Op::Image:
      case Op::ImagePart:
        arg(object(ops_[i++]));
        // The first argument was the object index, so the rest of the table's count (4 for
        // drawImage, 8 for drawImagePart) are plain numbers.
        for (int k = 1; k < OPS[size_t(op)].args; ++k) arg(num(ops_[i++]));
        break;
      case Op::Linear:
      case Op::Radial: {
        int fixed = op == Op::Linear ? 4 : 6;
        for (int k = 0; k < fixed; ++k) arg(num(ops_[i++]));
        size_t n = size_t(ops_[i++]);
        // Each stop prints as offset:text, for example 0.5:#fff.
        for (size_t k = 0; k < n; ++k, i += 2) arg(num(ops_[i]) + ':' + str(ops_[i + 1]));
        break;
      }
      case Op::Dash: {
        size_t n = size_t(ops_[i++]);
        arg("[");
        for (size_t k = 0; k < n; ++k) arg(num(ops_[i++]));
        arg("]");
        break;
      }
      default:
        for (int k = 0; k < OPS[size_t(op)].args; ++k) arg(num(ops_[i++]));
        break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace gfx
