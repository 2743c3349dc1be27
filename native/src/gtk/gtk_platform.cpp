// The Linux backend: a GTK 3 window holding a WebKitGTK 4.1 web view.
#include "../main/platform.hpp"
#include "emoji_font.hpp"
#include "gl_renderer.hpp"
#include "media_shim.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace korvalle {
namespace {

// Defines window.ipc.postMessage(text) on top of WebKit's message handler of the same name.
constexpr const char* kIpcShim = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.ipc;
  const ipc = Object.freeze({ postMessage: (text) => handler.postMessage(String(text)) });
  Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false });
})();
)JS";

class GtkPlatform final : public Platform {
 public:
  ~GtkPlatform() override {
    if (window_) gtk_widget_destroy(window_);
    if (context_) g_object_unref(context_);
    // Give the web view's processes their last word (local storage, for one) before we go,
    // but never more than a moment: the process is ending.
    const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
    while (gtk_events_pending() && g_get_monotonic_time() < until) gtk_main_iteration_do(FALSE);
  }

  std::optional<std::string> make_window(const WindowSettings& settings) override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window_) return "GTK could not create a top-level window";
    gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    gtk_widget_show(window_);
    return std::nullopt;
  }

  std::optional<std::string> make_web_view(const WebViewSettings& view_settings) override {
    settings_ = view_settings;

    // The profile persists: local storage (mute flag, story progress) outlives the run.
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/korvalle";
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/korvalle";
    for (const auto& dir : {data_dir, cache_dir}) {
      if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        return "the web view's profile directory " + dir + " cannot be created: " + std::strerror(errno);
      }
    }
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!context_) return "WebKit could not create a web context";

    g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
    webkit_web_context_register_uri_scheme(context_, settings_.scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, settings_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, settings_.scheme.c_str());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, settings_.developer_tools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, !settings_.audio_without_gesture);
    if (draws_on_cpu()) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", settings_.audio_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_script(content, (std::string(kMediaFromSchemeScript) + "('" + settings_.scheme + ":');").c_str());
    if (settings_.on_message) {
      g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_script_message), this);
      if (!webkit_user_content_manager_register_script_message_handler(content, "ipc")) {
        g_object_unref(content);
        g_object_unref(settings);
        g_object_unref(policies);
        return "the page-to-host message channel cannot be registered";
      }
      add_script(content, kIpcShim);
    }
    if (settings_.startup_script) add_script(content, settings_.startup_script->c_str());

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                              "user-content-manager", content, "website-policies", policies,
                                              nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    g_object_unref(content);
    if (!view) return "WebKit could not create the web view";
    view_ = WEBKIT_WEB_VIEW(view);

    const GdkRGBA background{settings_.background.r / 255.0, settings_.background.g / 255.0, settings_.background.b / 255.0,
                             settings_.background.a / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    if (!settings_.zoom_controls) {
      // WebKitGTK binds no zoom keys or wheel by itself; the page's scale stays at 1 regardless.
      webkit_web_view_set_zoom_level(view_, 1.0);
      g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
    }

    gtk_container_add(GTK_CONTAINER(window_), view);
    gtk_widget_show(view);
    gtk_widget_grab_focus(view);
    const std::string start = settings_.scheme + "://localhost" + settings_.start_path;
    webkit_web_view_load_uri(view_, start.c_str());
    return std::nullopt;
  }

  int run(std::function<Next(WindowEvent)> on_event) override {
    on_event_ = std::move(on_event);
    if (!exiting_) gtk_main();
    return status_;
  }

  void exit(int status) override {
    if (exiting_) return;
    exiting_ = true;
    status_ = status;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

 private:
  static void add_script(WebKitUserContentManager* content, const char* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                               nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GtkPlatform*>(self_ptr);
    const Next next = self->on_event_ ? self->on_event_(WindowEvent::close_requested) : Next::wait();
    if (next.exit) self->exit(next.status);
    return TRUE;  // the window stays until the process ends
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
    auto* self = static_cast<GtkPlatform*>(self_ptr);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    self->settings_.on_message(text ? text : "");
    g_free(text);
  }

  // Downloads from the page (saved replays) go into the user's Downloads folder under a name
  // that takes no other file's place; once the file is written the page is told that name.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self_ptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self_ptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self_ptr);
  }

  // The page's suggestion, reduced to a plain file name of letters, digits and ". _ -".
  static std::string safe_file_name(const char* suggested) {
    std::string name;
    gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
    for (const char* c = base; *c; ++c)
      name += g_ascii_isalnum(*c) || *c == '.' || *c == '_' || *c == '-' ? *c : '_';
    g_free(base);
    while (!name.empty() && name[0] == '.') name.erase(0, 1);
    if (name.empty()) name = "download";
    return name.substr(0, 120);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self_ptr) {
    auto* self = static_cast<GtkPlatform*>(self_ptr);
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::string folder = dir ? dir : std::string(g_get_home_dir()) + "/Downloads";
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string wanted = safe_file_name(suggested);
    const size_t dot = wanted.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? wanted : wanted.substr(0, dot);
    const std::string ext = stem.size() == wanted.size() ? "" : wanted.substr(dot);
    // A download still in flight may not have its file on disk yet, so its name counts as taken.
    const auto taken = [&](const std::string& candidate) {
      const std::string path = folder + "/" + candidate;
      return self->saving_.count(path) > 0 || g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
    };
    std::string name = wanted;
    for (int n = 2; taken(name) && n < 1000; ++n) name = stem + "-" + std::to_string(n) + ext;
    const std::string path = folder + "/" + name;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
      webkit_download_cancel(download);
      return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    g_object_set_data_full(G_OBJECT(download), "korvalle-name", g_strdup(name.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(download), "korvalle-path", g_strdup(path.c_str()), g_free);
    self->saving_.insert(path);
    return TRUE;
  }

  static void on_download_failed(WebKitDownload* download, GError*, gpointer) {
    g_object_set_data(G_OBJECT(download), "korvalle-failed", GINT_TO_POINTER(1));
  }

  static void on_download_finished(WebKitDownload* download, gpointer self_ptr) {
    auto* self = static_cast<GtkPlatform*>(self_ptr);
    const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "korvalle-name"));
    const bool failed = g_object_get_data(G_OBJECT(download), "korvalle-failed") != nullptr;
    if (const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "korvalle-path")))
      self->saving_.erase(path);
    if (!self->view_) return;
    // The name holds only letters, digits and ". _ -", so it sits in a script string as it is.
    const std::string said = failed || !name ? "null" : std::string("'") + name + "'";
    const std::string script = "window.__replaySaved && window.__replaySaved(" + said + ");";
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Whether OpenGL on this display draws on the CPU (or is not there at all); see
  // gl_renderer.hpp. Asked of a window of its own that is never shown: a window that has
  // had a GL context made for it paints through GL from then on.
  static bool draws_on_cpu() {
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_realize(probe);
    GError* error = nullptr;
    GdkGLContext* gl = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error);
    bool cpu = true;
    if (gl && gdk_gl_context_realize(gl, &error)) {
      gdk_gl_context_make_current(gl);
      cpu = software_renderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
      gdk_gl_context_clear_current();
    }
    g_clear_error(&error);
    if (gl) g_object_unref(gl);
    gtk_widget_destroy(probe);
    return cpu;
  }

  static void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkPlatform*>(self_ptr);
    std::vector<Header> headers;
    if (SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, in);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&it, &name, &value)) headers.push_back({name, value});
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Response r = self->settings_.on_request(Request{path ? path : "", headers});

    // The body is the linked-in data itself, which lives as long as the program.
    GInputStream* body = g_memory_input_stream_new_from_data(r.body.data(), static_cast<gssize>(r.body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(r.body.size()));
    g_object_unref(body);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& h : r.headers) soup_message_headers_append(out, h.name.c_str(), h.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, out);  // takes `out`
    // The header list alone leaves WebKit without a MIME type (the start page would not
    // even display), so the type is also given on its own, after the list that would reset it.
    for (const auto& h : r.headers) {
      if (h.name == "content-type") webkit_uri_scheme_response_set_content_type(response, h.value.c_str());
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  GtkWidget* window_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebViewSettings settings_;
  std::function<Next(WindowEvent)> on_event_;
  std::set<std::string> saving_;  // the destinations of downloads not finished yet
  bool exiting_ = false;
  int status_ = 0;
};

}  // namespace

std::unique_ptr<Platform> make_platform(std::string& error) {
  warn_without_colour_emoji();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    if (!display) display = g_getenv("WAYLAND_DISPLAY") ? g_getenv("WAYLAND_DISPLAY") : g_getenv("DISPLAY");
    error = std::string("cannot open display ") + (display && *display ? display : "(none set)");
    return nullptr;
  }
  return std::make_unique<GtkPlatform>();
}

}  // namespace korvalle
