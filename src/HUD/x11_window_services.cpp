/*
 * Answers questions about other programs' windows, copies their pixels and sets their input
 * regions over one xcb connection. A public method first builds an Impl::Call, which holds the
 * mutex, and then calls connect() before it touches the display. Listing sends its property
 * requests in one batch and filters the answers afterwards; captures check the window and its
 * pixel layout, fetch an image from a pixmap or the root, and convert it to packed BGR. The screen
 * pointer, atoms, extension flags and set of redirected windows belong to one connection, so
 * disconnect() resets them together.
 */
#include "HUD/x11_window_services.h"

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "config/logging_config.h"

namespace velmarn {
namespace {

// Created on the first call, so the logger does not depend on the initialization order of statics
// in other files.
auto& log() {
  static auto logger = get_logger("HUD.window_services");
  return logger;
}

// Frees an xcb reply when it goes out of scope.
template <typename T>
struct ReplyPtr {
  // Null when the request failed, so callers test the object before using the arrow. Copying is
  // disabled because two owners would free the same reply twice.
  T* p = nullptr;
  explicit ReplyPtr(T* reply) : p(reply) {}
  ReplyPtr(const ReplyPtr&) = delete;
  ReplyPtr& operator=(const ReplyPtr&) = delete;
  ~ReplyPtr() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Waits until the server has processed the request. The cookie must come from a _checked call;
// errors of unchecked requests go to the event queue instead and would not be seen here.
bool request_ok(xcb_connection_t* conn, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(conn, cookie);
  if (!error) return true;
  std::free(error);
  return false;
}

// WM_NAME in the STRING encoding is Latin-1.
std::string latin1_to_utf8(const char* text, int length) {
  // Bytes below 0x80 stay as they are and the rest become two bytes. For example 0xE9 gives 0xC0 |
  // 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The reserve is therefore only a lower bound.
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// How the server lays out the pixels of one depth in a ZPixmap image.
struct PixelLayout {
  // Storage size of a pixel, which can exceed its depth: depth 24 is commonly stored in 32 bits.
  int bits_per_pixel = 0;
  // In bits: each row is padded to a multiple of this.
  int scanline_pad = 0;
  bool msb_first = false;
  // The masks apply to the assembled pixel value, not to the order of its bytes in memory.
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
};

// Extracts one colour from a pixel value and scales it to 8 bits. A red mask of 0xF800 gives shift
// 11 and 5 bits. A zero mask gets shift 0, because countr_zero would return 32 and shifting a
// 32-bit value by that much is undefined.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(std::uint32_t m)
      : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
  std::uint8_t value(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    // Wider channels keep their top eight bits: the 10-bit value 1023 becomes 1023 >> 2 = 255.
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    // Scales so that the largest value maps to 255: with 5 bits, 31 gives 255 and 16 gives 16 *
    // 255 / 31 = 131.
    return static_cast<std::uint8_t>(v * 255u / ((1u << bits) - 1u));
  }
};

// Copies a w x h ZPixmap image into `out` at (out_x, out_y).
bool convert_image(const std::uint8_t* data, int length, int w, int h, const PixelLayout& layout,
                   BgrImage& out, int out_x, int out_y) {
  // The caller must make sure that the w x h rectangle at (out_x, out_y) fits inside `out`; only
  // the length of the source is checked here.
  const int bpp = layout.bits_per_pixel;
  if (bpp != 16 && bpp != 24 && bpp != 32) return false;
  const int pad = layout.scanline_pad > 0 ? layout.scanline_pad : 32;
  // Rounds the row up to the pad in bits, then converts to bytes. Five pixels of 24 bits with a
  // pad of 32 are 120 bits, rounded to 128, so a row takes 16 bytes.
  const long stride = ((static_cast<long>(w) * bpp + pad - 1) / pad) * pad / 8;
  // Checked before the first row is copied, so short data leaves `out` untouched.
  if (stride * h > length) return false;
  const int bytes = bpp / 8;
  if (bpp == 32 && !layout.msb_first && layout.red_mask == 0xff0000 &&
      layout.green_mask == 0x00ff00 && layout.blue_mask == 0x0000ff) {
    // The usual 24-bit TrueColor layout: B, G, R, pad in memory already.
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* px = data + stride * y;
      // The target row starts at an offset counted in pixels of the whole output image, then
      // multiplied by three bytes per pixel.
      std::uint8_t* dst =
          out.data.data() + (static_cast<std::size_t>(out_y + y) * out.width + out_x) * 3;
      for (int x = 0; x < w; ++x, px += 4, dst += 3) {
        dst[0] = px[0];
        dst[1] = px[1];
        dst[2] = px[2];
      }
    }
    return true;
  }
  const Channel red(layout.red_mask), green(layout.green_mask), blue(layout.blue_mask);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = data + stride * y;
    std::uint8_t* dst = out.data.data() + (static_cast<std::size_t>(out_y + y) * out.width + out_x) * 3;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* px = row + x * bytes;
      std::uint32_t pixel = 0;
      for (int b = 0; b < bytes; ++b) {
        // Bytes are taken from most to least significant whatever the server's order. The 16-bit
        // pixel stored as 1F F8 with the low byte first becomes 0xF81F, which with 5-6-5 masks
        // yields red 255, green 0 and blue 255.
        const std::uint32_t byte = px[layout.msb_first ? b : bytes - 1 - b];
        pixel = (pixel << 8) | byte;
      }
      dst[0] = blue.value(pixel);
      dst[1] = green.value(pixel);
      dst[2] = red.value(pixel);
      dst += 3;
    }
  }
  return true;
}

// Rows are packed with no padding, which the offsets in convert_image rely on. The zero fill is
// what stays visible wherever a capture writes nothing.
BgrImage black_image(int w, int h) {
  BgrImage image;
  image.width = w;
  image.height = h;
  image.data.assign(static_cast<std::size_t>(w) * h * 3, 0);
  return image;
}

}  // namespace

// Apart from connect(), disconnect() and drain(), the methods assume that the lock is held and
// that connect() has just returned true, so conn and screen are not null.
struct X11WindowServices::Impl {
  std::string display_name;
  std::mutex mutex;
  xcb_connection_t* conn = nullptr;
  // Points into the setup data owned by the connection, so it is invalid once the connection is
  // closed.
  xcb_screen_t* screen = nullptr;
  int screen_number = 0;
  // Holds the atoms and may be used only while ewmh_ready is true.
  xcb_ewmh_connection_t ewmh{};
  bool ewmh_ready = false;
  bool composite = false;
  bool shape_input = false;
  // Limits the log to one message per outage; a successful connect() arms it again.
  bool reported_no_display = false;
  std::set<xcb_window_t> redirected;

  ~Impl() { disconnect(); }

  // Holds the lock for one public call and empties the event queue at its end.
  struct Call {
    // The mutex is not recursive, so a public method must not call another one while its Call is
    // alive. The destructor body runs before the lock member is released, so the queue is still
    // emptied under the lock.
    explicit Call(Impl& impl) : lock(impl.mutex), self(impl) {}
    ~Call() { self.drain(); }
    std::lock_guard<std::mutex> lock;
    Impl& self;
  };

  // Works from a half-finished connect() as well as from a complete one, and calling it twice does
  // no harm. The EWMH data is wiped only if its setup succeeded.
  void disconnect() {
    if (ewmh_ready) xcb_ewmh_connection_wipe(&ewmh);
    ewmh_ready = false;
    if (conn) xcb_disconnect(conn);
    conn = nullptr;
    screen = nullptr;
    composite = false;
    shape_input = false;
    redirected.clear();
  }

  // A working connection, opened (again) when there is none.
  bool connect() {
    // An xcb connection that has failed never recovers, so it has to be closed and replaced.
    if (conn && !xcb_connection_has_error(conn)) return true;
    disconnect();
    int number = 0;
    // A null name makes xcb read the DISPLAY variable.
    xcb_connection_t* c = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &number);
    // xcb_connect reports failure through a connection object in an error state, not through null,
    // and that object must still be passed to xcb_disconnect.
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      if (!reported_no_display) {
        VLOG_DEBUG(log(), "no X display to connect to ({})",
                   display_name.empty() ? "DISPLAY" : display_name);
        reported_no_display = true;
      }
      return false;
    }
    reported_no_display = false;
    conn = c;
    screen_number = number;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Steps to the screen the display name selected: ":0.1" gives number 1 and one step. If the
    // list ends earlier, rem is 0 and the connection is given up below.
    for (int i = 0; it.rem && i < number; ++i) xcb_screen_next(&it);
    screen = it.rem ? it.data : nullptr;
    if (!screen) {
      disconnect();
      return false;
    }
    // A failure here is not fatal: listing then falls back to the root's children and WM_NAME.
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn, &ewmh);
    ewmh_ready = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) == 1;

    // The extension data is cached by the connection and must not be freed, unlike the version
    // replies below.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_composite_id);
    if (ext && ext->present) {
      // A client has to announce its version before it uses Composite; the answer is the version
      // the server will speak, at most the 0.4 asked for.
      ReplyPtr version(
          xcb_composite_query_version_reply(conn, xcb_composite_query_version(conn, 0, 4), nullptr));
      // Naming a window's pixmap, which capture_content() needs, arrived in 0.2. So 0.4 and 1.0
      // pass and 0.1 does not.
      composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    ext = xcb_get_extension_data(conn, &xcb_shape_id);
    if (ext && ext->present) {
      ReplyPtr version(
          xcb_shape_query_version_reply(conn, xcb_shape_query_version(conn), nullptr));
      shape_input = version && (version->major_version > 1 ||
                                (version->major_version == 1 && version->minor_version >= 1));
    }
    VLOG_DEBUG(log(), "X display connected (composite={}, input shape={})", composite, shape_input);
    return true;
  }

  xcb_window_t root() const { return screen->root; }

  // Errors of requests whose replies were read without an error pointer, and
  // of unchecked requests, land in the event queue; nothing else reads it.
  void drain() {
    // There is nothing to read after a failed connect(). Polling does not wait, so the loop ends
    // as soon as the queue is empty.
    if (!conn) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) std::free(event);
  }

  // False means that no usable list exists and list() should take the root's children; true with
  // an empty vector means the window manager manages no windows. `out` is changed only on success.
  bool wm_client_list(std::vector<xcb_window_t>& out) {
    if (!ewmh_ready) return false;
    xcb_window_t check = 0;
    if (!xcb_ewmh_get_supporting_wm_check_reply(
            &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, root()), &check, nullptr) ||
        check == 0) {
      return false;
    }
    // A window manager that went away can leave its properties behind.
    xcb_generic_error_t* error = nullptr;
    // The geometry itself is not used: a reply only proves that the announced window still exists.
    ReplyPtr geometry(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, check), &error));
    std::free(error);
    if (!geometry) return false;
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screen_number),
                                        &list, nullptr)) {
      return false;
    }
    // Copied before the wipe, because the array belongs to the reply.
    out.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return true;
  }

  std::vector<xcb_window_t> root_children() {
    std::vector<xcb_window_t> out;
    // A failed query gives an empty vector. list() tells that apart from an empty desktop by
    // checking the connection at its end.
    xcb_generic_error_t* error = nullptr;
    ReplyPtr tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, root()), &error));
    std::free(error);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    // The children lie inside the reply, which is freed on return, so they have to be copied.
    out.assign(children, children + xcb_query_tree_children_length(tree.p));
    return out;
  }

  // The ancestor of `window` whose parent is the root (the window manager's
  // frame, or the window itself), with its geometry in root coordinates.
  std::optional<WindowRect> outer_rect(xcb_window_t window, xcb_window_t parent) {
    // The caller passes the parent it already knows, so a direct child of the root needs no tree
    // query. For a client inside one frame, the first step makes the frame `top` and finds the
    // root as its parent. Each step waits for a reply, and the limit of 16 bounds the walk while
    // the tree may be changing.
    xcb_window_t top = window;
    for (int depth = 0; parent != root() && parent != XCB_NONE && depth < 16; ++depth) {
      top = parent;
      xcb_generic_error_t* error = nullptr;
      ReplyPtr tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, top), &error));
      std::free(error);
      if (!tree) return std::nullopt;
      parent = tree->parent;
    }
    // Reached without the root when the parent was XCB_NONE or the limit ran out.
    if (parent != root()) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    ReplyPtr geometry(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, top), &error));
    std::free(error);
    if (!geometry) return std::nullopt;
    // X gives the position of the border's outer corner but a size without the border, so both
    // sides are added: width 800 with border 2 makes 804. The parent is the root, so the position
    // needs no translation.
    const int border = geometry->border_width;
    return WindowRect{geometry->x, geometry->y, geometry->width + 2 * border,
                      geometry->height + 2 * border};
  }

  // Works in two passes over the same windows: the first only sends requests, the second reads the
  // replies in the same order. The result is nullopt only when the connection broke.
  std::optional<std::vector<TopLevelWindow>> list() {
    std::vector<xcb_window_t> windows;
    const bool from_wm = wm_client_list(windows);
    if (!from_wm) windows = root_children();

    // Every request goes out before the first reply is awaited: one round
    // trip for the whole listing, not a few per window.
    struct Pending {
      xcb_window_t window;
      xcb_get_window_attributes_cookie_t attributes;
      xcb_query_tree_cookie_t tree;
      xcb_get_property_cookie_t net_name;
      xcb_get_property_cookie_t name;
      xcb_get_property_cookie_t wm_class;
      xcb_get_property_cookie_t state;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (xcb_window_t w : windows) {
      // Value-initialized, so cookies that are not requested stay zero. The conditions on net_name
      // and state must match those in the reading loop, or it would wait on a request that was
      // never sent.
      Pending p{};
      p.window = w;
      p.attributes = xcb_get_window_attributes(conn, w);
      p.tree = xcb_query_tree(conn, w);
      if (ewmh_ready) p.net_name = xcb_ewmh_get_wm_name(&ewmh, w);
      p.name = xcb_icccm_get_wm_name(conn, w);
      p.wm_class = xcb_icccm_get_wm_class(conn, w);
      if (ewmh_ready && from_wm) p.state = xcb_ewmh_get_wm_state(&ewmh, w);
      pending.push_back(p);
    }

    std::vector<TopLevelWindow> out;
    for (const Pending& p : pending) {
      xcb_generic_error_t* error = nullptr;
      ReplyPtr attributes(xcb_get_window_attributes_reply(conn, p.attributes, &error));
      std::free(error);
      error = nullptr;
      ReplyPtr tree(xcb_query_tree_reply(conn, p.tree, &error));
      std::free(error);

      TopLevelWindow info;
      info.handle = p.window;
      bool hidden = false;
      if (ewmh_ready) {
        xcb_ewmh_get_utf8_strings_reply_t net_name;
        if (xcb_ewmh_get_wm_name_reply(&ewmh, p.net_name, &net_name, nullptr)) {
          // The string comes with a length and no terminator, and is owned by the reply.
          info.title.assign(net_name.strings, net_name.strings_len);
          xcb_ewmh_get_utf8_strings_reply_wipe(&net_name);
        }
        if (from_wm) {
          xcb_ewmh_get_atoms_reply_t state;
          if (xcb_ewmh_get_wm_state_reply(&ewmh, p.state, &state, nullptr)) {
            hidden = std::find(state.atoms, state.atoms + state.atoms_len,
                               ewmh._NET_WM_STATE_HIDDEN) != state.atoms + state.atoms_len;
            xcb_ewmh_get_atoms_reply_wipe(&state);
          }
        }
      }
      xcb_icccm_get_text_property_reply_t name;
      // Read even when the title is already set, because the request was sent and its reply has to
      // be collected.
      if (xcb_icccm_get_text_property_reply(conn, p.name, &name, nullptr)) {
        if (info.title.empty() && name.name_len > 0) {
          info.title = name.encoding == XCB_ATOM_STRING
                           ? latin1_to_utf8(name.name, static_cast<int>(name.name_len))
                           : std::string(name.name, name.name_len);
        }
        xcb_icccm_get_text_property_reply_wipe(&name);
      }
      xcb_icccm_get_wm_class_reply_t wm_class;
      if (xcb_icccm_get_wm_class_reply(conn, p.wm_class, &wm_class, nullptr)) {
        // WM_CLASS carries an instance name and a class name; only the class is kept, copied
        // before the wipe frees it.
        if (wm_class.class_name) info.window_class = wm_class.class_name;
        xcb_icccm_get_wm_class_reply_wipe(&wm_class);
      }
      // Trailing NULs some clients leave in their names.
      while (!info.title.empty() && info.title.back() == '\0') info.title.pop_back();

      // Skipping comes only after all replies of the window were read, since xcb stores an
      // unclaimed reply until someone asks for it. A window destroyed after it was listed has no
      // attributes or tree and drops out here.
      if (!attributes || !tree || hidden) continue;
      // Viewable means that the window and all its ancestors are mapped, so a client inside an
      // unmapped frame is left out too.
      if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      // Done after the filters because it waits for replies of its own for each window.
      const auto rect = outer_rect(p.window, tree->parent);
      if (!rect) continue;
      info.outer = *rect;
      out.push_back(std::move(info));
    }
    // A connection that broke during the listing gave no answers, not an
    // empty desktop.
    if (xcb_connection_has_error(conn)) return std::nullopt;
    return out;
  }

  // Joins two tables of the server: the pixmap formats give the storage size for the depth, the
  // visuals give the colour masks. Without an entry in both there is no layout.
  std::optional<PixelLayout> layout_for(std::uint8_t depth, xcb_visualid_t visual) const {
    PixelLayout layout;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    layout.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    bool found_format = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
      if (it.data->depth == depth) {
        layout.bits_per_pixel = it.data->bits_per_pixel;
        layout.scanline_pad = it.data->scanline_pad;
        found_format = true;
      }
    }
    if (!found_format) return std::nullopt;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != visual) continue;
        // In the other visual classes a pixel is an index into a colormap or a grey level, so
        // colour masks would not describe it.
        if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
            v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
          return std::nullopt;
        }
        layout.red_mask = v.data->red_mask;
        layout.green_mask = v.data->green_mask;
        layout.blue_mask = v.data->blue_mask;
        return layout;
      }
    }
    return std::nullopt;
  }

  // Reads a w x h area of a drawable at (x, y) into `out` at (out_x, out_y).
  bool read_area(xcb_drawable_t drawable, int x, int y, int w, int h, const PixelLayout& layout,
                 BgrImage& out, int out_x, int out_y) {
    // The area must lie inside the drawable: the server refuses one that reaches outside, and the
    // result is then false. Callers therefore clip first.
    xcb_generic_error_t* error = nullptr;
    ReplyPtr image(xcb_get_image_reply(
        conn,
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), ~0u),
        &error));
    std::free(error);
    if (!image) return false;
    // The pixel data lies inside the reply, so it is converted before the reply is freed on
    // return.
    return convert_image(xcb_get_image_data(image.p), xcb_get_image_data_length(image.p), w, h,
                         layout, out, out_x, out_y);
  }

  // Width and height leave out the border, which is kept separately because the window pixmap
  // includes it.
  struct Target {
    int w = 0;
    int h = 0;
    int border = 0;
    PixelLayout layout;
  };

  // Sends both requests before waiting, so the check costs one round trip.
  std::optional<Target> viewable_target(xcb_window_t window) {
    auto attributes_cookie = xcb_get_window_attributes(conn, window);
    auto geometry_cookie = xcb_get_geometry(conn, window);
    xcb_generic_error_t* error = nullptr;
    ReplyPtr attributes(xcb_get_window_attributes_reply(conn, attributes_cookie, &error));
    std::free(error);
    error = nullptr;
    ReplyPtr geometry(xcb_get_geometry_reply(conn, geometry_cookie, &error));
    std::free(error);
    // X ids can be reused: a leftover entry would make redirect() skip a new window that got the
    // same id.
    if (!attributes || !geometry) {
      redirected.erase(window);  // gone: the server dropped our redirection with it
      return std::nullopt;
    }
    // An unmapped window has no pixels on the server to name or read, so this ends the capture
    // without a failing request.
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    if (geometry->width == 0 || geometry->height == 0) return std::nullopt;
    auto layout = layout_for(geometry->depth, attributes->visual);
    if (!layout) return std::nullopt;
    return Target{geometry->width, geometry->height, geometry->border_width, *layout};
  }

  // The id is chosen on the client side, and a pixmap stands behind it only if the request
  // succeeded. The caller owns it and must free it. It is named anew for each capture because a
  // resized window gets a new pixmap.
  std::optional<xcb_pixmap_t> name_pixmap(xcb_window_t window) {
    const xcb_pixmap_t pixmap = xcb_generate_id(conn);
    if (request_ok(conn, xcb_composite_name_window_pixmap_checked(conn, window, pixmap))) {
      return pixmap;
    }
    return std::nullopt;
  }

  // Redirects the window in automatic mode, once per window and connection.
  bool redirect(xcb_window_t window) {
    // Known windows cost no round trip here.
    if (redirected.count(window)) return true;
    xcb_generic_error_t* error = xcb_request_check(
        conn, xcb_composite_redirect_window_checked(conn, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    // BadAccess: this connection redirected the window already.
    const bool ok = !error || error->error_code == XCB_ACCESS;
    std::free(error);
    if (ok) redirected.insert(window);
    return ok;
  }

  // The order matters: only a redirected window has a pixmap that can be named, and the image size
  // comes from the target checked before.
  std::optional<BgrImage> capture_content(xcb_window_t window) {
    if (!composite) return std::nullopt;
    const auto target = viewable_target(window);
    if (!target || !redirect(window)) return std::nullopt;
    const auto pixmap = name_pixmap(window);
    if (!pixmap) return std::nullopt;
    BgrImage image = black_image(target->w, target->h);
    // The pixmap starts at the border's outer corner. A 100 x 50 window with border 2 has a 104 x
    // 54 pixmap, read from (2, 2).
    const bool ok = read_area(*pixmap, target->border, target->border, target->w, target->h,
                              target->layout, image, 0, 0);
    // Freed before the result is tested, so a failed read does not leave the pixmap on the server.
    xcb_free_pixmap(conn, *pixmap);
    if (!ok) return std::nullopt;
    return image;
  }

  std::optional<BgrImage> capture_screen(xcb_window_t window) {
    const auto target = viewable_target(window);
    if (!target) return std::nullopt;
    // The pixels come from the root, so they are decoded with its layout, not with the window's
    // own.
    const auto root_layout = layout_for(screen->root_depth, screen->root_visual);
    if (!root_layout) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    // Translates the window's (0, 0), the corner inside its border, so the border is not captured.
    ReplyPtr origin(xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, window, root(), 0, 0), &error));
    std::free(error);
    if (!origin) return std::nullopt;
    // The root's pixels in the window's area are what the screen shows there,
    // windows stacked above it included (a window's own GetImage leaves its
    // covered parts undefined). Only the part on the screen can be read; the
    // rest stays black.
    const int x0 = origin->dst_x;
    const int y0 = origin->dst_y;
    // These are bounds inside the window. For x0 = -50, width 200 and a 1920 pixel wide screen,
    // left is 50 and right is 200: 150 columns are read from root column 0 and written from image
    // column 50.
    const int left = std::max(0, -x0);
    const int top = std::max(0, -y0);
    const int right = std::min(target->w, screen->width_in_pixels - x0);
    const int bottom = std::min(target->h, screen->height_in_pixels - y0);
    BgrImage image = black_image(target->w, target->h);
    // A window entirely off the screen counts as a success and gives an all black image.
    if (right <= left || bottom <= top) return image;
    if (!read_area(root(), x0 + left, y0 + top, right - left, bottom - top, *root_layout, image,
                   left, top)) {
      return std::nullopt;
    }
    return image;
  }
};

X11WindowServices::X11WindowServices(std::string display_name) : m_impl(std::make_unique<Impl>()) {
  m_impl->display_name = std::move(display_name);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
X11WindowServices::~X11WindowServices() = default;

bool X11WindowServices::available() {
  Impl::Call call(*m_impl);
  return m_impl->connect();
}

// The flag is set by connect(), so it means something only after that call succeeded.
bool X11WindowServices::has_composite() {
  Impl::Call call(*m_impl);
  return m_impl->connect() && m_impl->composite;
}

std::optional<std::vector<TopLevelWindow>> X11WindowServices::list_windows() {
  Impl::Call call(*m_impl);
  if (!m_impl->connect()) return std::nullopt;
  return m_impl->list();
}

std::optional<ClientSize> X11WindowServices::client_size(WindowHandle window) {
  Impl::Call call(*m_impl);
  // Unlike a capture, this does not require the window to be mapped. The size is the one inside
  // the border.
  if (window == 0 || !m_impl->connect()) return std::nullopt;
  xcb_connection_t* conn = m_impl->conn;
  xcb_generic_error_t* error = nullptr;
  ReplyPtr geometry(xcb_get_geometry_reply(
      conn, xcb_get_geometry(conn, static_cast<xcb_window_t>(window)), &error));
  std::free(error);
  if (!geometry) return std::nullopt;
  return ClientSize{geometry->width, geometry->height};
}

std::optional<BgrImage> X11WindowServices::capture(WindowHandle window, CaptureSource source) {
  Impl::Call call(*m_impl);
  if (window == 0 || !m_impl->connect()) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window);
  return source == CaptureSource::WINDOW_CONTENT ? m_impl->capture_content(id)
                                                 : m_impl->capture_screen(id);
}

bool X11WindowServices::set_input_region(WindowHandle window,
                                         const std::vector<WindowRect>& rects) {
  Impl::Call call(*m_impl);
  if (window == 0 || !m_impl->connect() || !m_impl->shape_input) return false;
  std::vector<xcb_rectangle_t> boxes;
  boxes.reserve(rects.size());
  for (const WindowRect& r : rects) {
    // Dropped because the unsigned casts below would turn a width of -1 into 65535.
    if (r.w <= 0 || r.h <= 0) continue;
    boxes.push_back({static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                     static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h)});
  }
  // Replaces the whole input region, with boxes relative to the window's origin. An empty list is
  // valid and leaves no input area, so pointer events pass to what lies below.
  return request_ok(m_impl->conn,
                    xcb_shape_rectangles_checked(
                        m_impl->conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                        XCB_CLIP_ORDERING_UNSORTED, static_cast<xcb_window_t>(window), 0, 0,
                        static_cast<std::uint32_t>(boxes.size()), boxes.data()));
}

bool X11WindowServices::reset_input_region(WindowHandle window) {
  Impl::Call call(*m_impl);
  if (window == 0 || !m_impl->connect() || !m_impl->shape_input) return false;
  // A mask of XCB_NONE removes the region and restores the default one, which is the opposite of
  // setting an empty list.
  return request_ok(m_impl->conn, xcb_shape_mask_checked(m_impl->conn, XCB_SHAPE_SO_SET,
                                                         XCB_SHAPE_SK_INPUT,
                                                         static_cast<xcb_window_t>(window), 0, 0,
                                                         XCB_NONE));
}

}  // namespace velmarn
