/*
 * Tells a table's street by counting board cards in a captured image of its window. On each timer
 * tick _poll captures the window, crops the board and counts by colour, then by edges, then by the
 * share of green per column, going on only while the count is 0. confirm announces a changed
 * street after enough equal readings in a row; force_street skips that and pauses the polling. The
 * calibration is read once at construction, so changed settings reach only a new detector.
 */
#include "HUD/street_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "config/hud_settings.h"
#include "config/logging_config.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("HUD.street_detector");
  return logger;
}

// The order must follow the Street enumerators: street_text indexes with the enum and
// street_from_text casts the index back.
constexpr std::array<std::string_view, 5> STREET_TEXTS = {"idle", "preflop", "flop", "turn",
                                                          "river"};

// A captured image darker than this on average is a black frame.
constexpr double BLACK_FRAME_MEAN = 5.0;

// Throws instead of converting, which makes load_board_calibration fall back to its defaults.
double number_setting(const nlohmann::ordered_json& value, const std::string& key) {
  if (!value.is_number()) {
    throw std::runtime_error("'" + key + "' is not a number (" + value.type_name() + ")");
  }
  return value.get<double>();
}

cv::Mat rect_kernel() { return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)); }

// Only outer outlines are returned, so the print inside a card does not count as further shapes.
std::vector<std::vector<cv::Point>> outer_contours(const cv::Mat& binary) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  return contours;
}

// Masks the green felt and takes what is left, within the area and shape limits, for cards.
int count_by_colour(const cv::Mat& region, double area_min, double area_max) {
  cv::Mat hsv;
  cv::cvtColor(region, hsv, cv::COLOR_BGR2HSV);
  cv::Mat felt;
  // OpenCV stores 8-bit hue as half degrees, so 35 to 85 means 70 to 170 degrees, the greens.
  cv::inRange(hsv, cv::Scalar(35, 30, 30), cv::Scalar(85, 255, 255), felt);
  cv::Mat not_felt;
  cv::bitwise_not(felt, not_felt);
  // Opening removes specks thinner than the 3x3 kernel before contours are taken.
  cv::morphologyEx(not_felt, not_felt, cv::MORPH_OPEN, rect_kernel());

  const double card_width = region.cols / 5.5;
  int count = 0;
  for (const auto& contour : outer_contours(not_felt)) {
    const double area = cv::contourArea(contour);
    if (area < area_min || area > area_max) continue;
    const cv::Rect box = cv::boundingRect(contour);
    if (box.height <= 0) continue;
    const double ratio = static_cast<double>(box.width) / box.height;
    if (ratio < 0.3 || ratio > 1.8) continue;
    // In a region 550 pixels wide, card_width is 100. A blob 210 wide and 140 high passes the
    // ratio test with 1.5, exceeds 180 and counts as nearbyint(2.1) = 2 cards.
    if (box.width > 1.8 * card_width) {
      // Cards lying side by side merged into one blob. nearbyint rounds
      // halves to the even neighbour.
      count += std::max(1, static_cast<int>(std::nearbyint(box.width / card_width)));
    } else {
      count += 1;
    }
  }
  return count;
}

int count_by_edges(const cv::Mat& region, double area_min, double area_max) {
  cv::Mat grey;
  cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0);
  cv::Mat edges;
  cv::Canny(grey, edges, 40, 120);
  // Thickening closes small gaps in the edges; an open line encloses almost no area and would fail
  // area_min.
  cv::dilate(edges, edges, rect_kernel(), cv::Point(-1, -1), 1);
  int count = 0;
  for (const auto& contour : outer_contours(edges)) {
    const double area = cv::contourArea(contour);
    if (area < area_min || area > area_max) continue;
    std::vector<cv::Point> polygon;
    // The tolerance is 4% of the outline's length: a 100 by 140 card has 480, so deviations up to
    // about 19 pixels, such as rounded corners, are smoothed away.
    cv::approxPolyDP(contour, polygon, 0.04 * cv::arcLength(contour, true), true);
    if (polygon.size() >= 4 && polygon.size() <= 6) ++count;
  }
  return count;
}

}  // namespace

std::string_view street_text(Street street) {
  return STREET_TEXTS[static_cast<std::size_t>(street)];
}

std::optional<Street> street_from_text(std::string_view text) {
  for (std::size_t i = 0; i < STREET_TEXTS.size(); ++i) {
    if (STREET_TEXTS[i] == text) return static_cast<Street>(i);
  }
  return std::nullopt;
}

// Counts without a street of their own, 0 included, mean preflop; the idle street is not reachable
// from a count.
Street street_for_card_count(int cards) {
  switch (cards) {
    case 3:
      return Street::FLOP;
    case 4:
      return Street::TURN;
    case 5:
      return Street::RIVER;
    default:
      return Street::PREFLOP;
  }
}

// A missing document or key keeps the default. One bad value discards the values already read too,
// since the handler returns a fresh calibration.
BoardCalibration load_board_calibration() {
  try {
    const auto document = read_settings_document();
    BoardCalibration calibration;
    if (!document) return calibration;
    if (const auto it = document->find("hud_board_region"); it != document->end()) {
      if (!it->is_object()) {
        throw std::runtime_error(std::string("'hud_board_region' is not a map (") +
                                 it->type_name() + ")");
      }
      const std::pair<const char*, double*> keys[] = {{"x", &calibration.region.x},
                                                      {"y", &calibration.region.y},
                                                      {"w", &calibration.region.w},
                                                      {"h", &calibration.region.h}};
      for (const auto& [key, target] : keys) {
        if (const auto value = it->find(key); value != it->end()) {
          *target = number_setting(*value, key);
        }
      }
    }
    if (const auto it = document->find("hud_card_area_min"); it != document->end()) {
      calibration.card_area_min = number_setting(*it, "hud_card_area_min");
    }
    if (const auto it = document->find("hud_card_area_max"); it != document->end()) {
      calibration.card_area_max = number_setting(*it, "hud_card_area_max");
    }
    return calibration;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[StreetDetector] Errore caricamento config: {}", e.what());
    return BoardCalibration{};
  }
}

std::optional<cv::Mat> capture_hwnd(WindowHandle hwnd) {
  try {
    const auto services = window_services();
    if (!services->available()) return std::nullopt;
    const auto size = services->client_size(hwnd);
    if (!size || size->w <= 0 || size->h <= 0) return std::nullopt;
    // The second source gets its turn when the first throws, gives no usable image or gives a
    // black frame.
    for (const CaptureSource source : {CaptureSource::WINDOW_CONTENT, CaptureSource::SCREEN_AREA}) {
      std::optional<BgrImage> image;
      try {
        image = services->capture(hwnd, source);
      } catch (const std::exception&) {
        // A failed attempt gives no image; the other one may still.
        image.reset();
      }
      // The matrix below wraps the buffer as three bytes per pixel without row padding, so a
      // shorter buffer would be read past its end.
      if (!image || image->width <= 0 || image->height <= 0 ||
          image->data.size() != static_cast<std::size_t>(image->width) * image->height * 3) {
        continue;
      }
      cv::Mat mat(image->height, image->width, CV_8UC3, image->data.data());
      const cv::Scalar mean = cv::mean(mat);
      // The matrix only borrows the pixels of image, which dies with this iteration; the clone
      // owns its copy.
      if ((mean[0] + mean[1] + mean[2]) / 3.0 > BLACK_FRAME_MEAN) return mat.clone();
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[capture_hwnd] Errore: {}", e.what());
    return std::nullopt;
  }
}

// The region is given in fractions of the image: x 0.25 and w 0.5 of 1000 pixels give columns 250
// to 750. The result shares its pixels with the image instead of copying them.
cv::Mat get_board_crop(const cv::Mat& image, const BoardRegion& region) {
  const int width = image.cols;
  const int height = image.rows;
  const int x1 = static_cast<int>(width * region.x);
  const int y1 = static_cast<int>(height * region.y);
  const int x2 = x1 + static_cast<int>(width * region.w);
  const int y2 = y1 + static_cast<int>(height * region.h);
  // OpenCV throws for a rectangle reaching outside the image, so the edges are clamped; a region
  // wholly outside becomes an empty matrix, which the counters read as 0 cards.
  const int left = std::clamp(x1, 0, width);
  const int top = std::clamp(y1, 0, height);
  const int right = std::clamp(x2, 0, width);
  const int bottom = std::clamp(y2, 0, height);
  if (right <= left || bottom <= top) return cv::Mat(0, 0, image.type());
  return image(cv::Rect(left, top, right - left, bottom - top));
}

// A board holds 0, 3, 4 or 5 cards, so 1 or 2 becomes 0 and 7 becomes 5.
int _snap_card_count(int count) {
  if (count <= 2) return 0;
  if (count >= 5) return 5;
  return count;
}

int count_board_cards(const cv::Mat& region, double card_area_min, double card_area_max) {
  if (region.empty()) return 0;
  const int by_colour = count_by_colour(region, card_area_min, card_area_max);
  // The test is on the raw count: 2 by colour returns 0 without trying the edges and leaves the
  // decision to the estimate in _poll.
  if (by_colour > 0) return _snap_card_count(by_colour);
  return _snap_card_count(count_by_edges(region, card_area_min, card_area_max));
}

// Splits the region into five equal columns and counts those less than 60% green. In a column of
// 10000 pixels, 5900 green ones make a card and 6000 do not.
int estimate_street_by_brightness(const cv::Mat& region) {
  if (region.empty()) return 0;
  cv::Mat hsv;
  cv::cvtColor(region, hsv, cv::COLOR_BGR2HSV);
  cv::Mat felt;
  cv::inRange(hsv, cv::Scalar(30, 25, 25), cv::Scalar(90, 255, 255), felt);
  const int column_width = std::max(1, region.cols / 5);
  int cards = 0;
  for (int i = 0; i < 5; ++i) {
    const int x0 = std::min(i * column_width, region.cols);
    const int x1 = std::min((i + 1) * column_width, region.cols);
    const int pixels = (x1 - x0) * region.rows;
    const int green = pixels > 0 ? cv::countNonZero(felt.colRange(x0, x1)) : 0;
    if (static_cast<double>(green) / std::max(1, pixels) < 0.6) ++cards;
  }
  return _snap_card_count(cards);
}

StreetDetector::StreetDetector(WindowHandle hwnd, QObject* parent)
    : QObject(parent), m_hwnd(hwnd), m_calibration(load_board_calibration()), m_timer(this) {
  // Registration lets street_changed carry a Street through queued connections.
  qRegisterMetaType<velmarn::Street>();
  m_timer.setInterval(POLL_MS);
  connect(&m_timer, &QTimer::timeout, this, &StreetDetector::_poll);
}

void StreetDetector::start() {
  // Without window services the timer stays off, so no polled street is ever announced.
  if (!window_services()->available()) {
    VLOG_WARNING(log(),
                 "[StreetDetector] Servizi finestre non disponibili (nessun display X11) — non "
                 "avviato");
    return;
  }
  m_timer.start();
  VLOG_INFO(log(), "[StreetDetector] Avviato (hwnd={})", m_hwnd);
}

// Street, streak and cooldown are kept, so a later start goes on from them.
void StreetDetector::stop() {
  m_timer.stop();
  VLOG_INFO(log(), "[StreetDetector] Fermato");
}

// Emits even if the street is unchanged, and only after the state is set, so a slot finds it
// complete. The cooldown keeps the next captures from overruling the forced street at once.
void StreetDetector::force_street(Street street) {
  m_current_street = street;
  m_pending_street = street;
  m_streak = 0;
  m_cooldown = FORCE_COOLDOWN_TICKS;
  emit street_changed(street);
  VLOG_DEBUG(log(), "[StreetDetector] Street forzata: {} (cooldown={} ticks)", street_text(street),
             FORCE_COOLDOWN_TICKS);
}

void StreetDetector::_poll() {
  if (m_cooldown > 0) {
    --m_cooldown;
    return;
  }
  // The timer's slot: nothing may escape into the event loop.
  try {
    const auto image = capture_hwnd(m_hwnd);
    // A failed capture is no reading: it neither extends nor breaks the streak.
    if (!image) return;
    const cv::Mat board = get_board_crop(*image, m_calibration.region);
    int cards = count_board_cards(board, m_calibration.card_area_min, m_calibration.card_area_max);
    if (cards == 0) {
      const int estimate = estimate_street_by_brightness(board);
      if (estimate > 0) cards = estimate;
    }
    confirm(street_for_card_count(cards));
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[StreetDetector] Errore nell'analisi del tavolo: {}", e.what());
  }
}

// A differing reading restarts the streak at 1, so with a DEBOUNCE of 2 the readings flop,
// preflop, flop would confirm nothing. Comparing with the current street makes a lasting one
// announced once.
void StreetDetector::confirm(Street detected) {
  if (detected == m_pending_street) {
    ++m_streak;
  } else {
    m_pending_street = detected;
    m_streak = 1;
  }
  if (m_streak >= DEBOUNCE && detected != m_current_street) {
    m_current_street = detected;
    emit street_changed(detected);
  }
}

}  // namespace velmarn
