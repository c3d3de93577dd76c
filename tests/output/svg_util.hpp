// Reading SVG pictures back in tests: an XML parser (libxml2) with XPath
// queries, the points of a path, and a picture rendered by a browser
// (headless Chromium) read back as pixels (libpng).
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <algorithm>
#include <utility>
#include <vector>

namespace zuv::test {

// A parsed XML document; `ok` is false when the text is not well-formed.
class XmlDoc {
public:
    explicit XmlDoc(const std::string& text) {
        doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "picture.svg", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~XmlDoc() {
        if (doc_ != nullptr) xmlFreeDoc(doc_);
    }
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;
    bool ok() const { return doc_ != nullptr; }
    std::string root() const {
        const xmlNode* r = doc_ != nullptr ? xmlDocGetRootElement(doc_) : nullptr;
        return r != nullptr ? reinterpret_cast<const char*>(r->name) : "";
    }
    // The string values of the nodes an XPath query selects; the SVG
    // namespace is bound to the prefix "s".
    std::vector<std::string> all(const std::string& xpath) const {
        std::vector<std::string> out;
        if (doc_ == nullptr) return out;
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        xmlXPathRegisterNs(ctx, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
        xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), ctx);
        if (res != nullptr && res->nodesetval != nullptr) {
            for (int k = 0; k < res->nodesetval->nodeNr; ++k) {
                xmlChar* v = xmlNodeGetContent(res->nodesetval->nodeTab[k]);
                out.emplace_back(v != nullptr ? reinterpret_cast<const char*>(v) : "");
                xmlFree(v);
            }
        }
        if (res != nullptr) xmlXPathFreeObject(res);
        xmlXPathFreeContext(ctx);
        return out;
    }
    std::string one(const std::string& xpath) const {
        const auto v = all(xpath);
        return v.empty() ? std::string() : v.front();
    }
    double number(const std::string& xpath) const { return std::stod(one(xpath)); }

private:
    xmlDocPtr doc_ = nullptr;
};

// The vertices of a path "M x y L x y ... [Z]".
inline std::vector<std::pair<double, double>> path_points(const std::string& d) {
    std::vector<std::pair<double, double>> pts;
    std::istringstream in(d);
    std::string cmd;
    while (in >> cmd) {
        if (cmd == "Z") break;
        double x = 0, y = 0;
        if (cmd.size() > 1) {  // "M12.3" or "L12.3": the number joined to the command
            x = std::stod(cmd.substr(1));
        } else {
            in >> x;
        }
        in >> y;
        pts.emplace_back(x, y);
    }
    return pts;
}

// A picture as RGB pixels.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[3 * (static_cast<std::size_t>(y) * width + x)]; }
    bool dark(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] < 90 && p[1] < 90 && p[2] < 90;
    }
    bool white(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] > 245 && p[1] > 245 && p[2] > 245;
    }
};

inline bool read_png(const std::string& file, Image& img) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&im, file.c_str()) == 0) return false;
    im.format = PNG_FORMAT_RGB;
    img.width = static_cast<int>(im.width);
    img.height = static_cast<int>(im.height);
    img.rgb.assign(PNG_IMAGE_SIZE(im), 0);
    const bool ok = png_image_finish_read(&im, nullptr, img.rgb.data(), 0, nullptr) != 0;
    png_image_free(&im);
    return ok;
}

// The browser, if the machine has one.
inline std::string chromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(p, X_OK) == 0) return p;
    return "";
}

// Renders the SVG file `svg` with headless Chromium into `png` at the given
// window size; false when the browser failed.
inline bool render(const std::string& browser, const std::filesystem::path& svg, const std::filesystem::path& png,
                   int width, int height) {
    const std::filesystem::path profile = svg.parent_path() / "profile";
    const std::string cmd = "timeout 60 '" + browser +
                            "' --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run"
                            " --user-data-dir='" + profile.string() + "' --window-size=" + std::to_string(width) +
                            "," + std::to_string(height) + " --screenshot='" + png.string() + "' 'file://" +
                            svg.string() + "' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(png);
}

// A part of a picture: rows y0..y0+h-1, columns 0..w-1.
inline Image crop(const Image& img, int y0, int w, int h) {
    Image out;
    out.width = w;
    out.height = h;
    out.rgb.resize(static_cast<std::size_t>(3) * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) out.rgb[3 * (static_cast<std::size_t>(y) * w + x) + c] = img.at(x, y0 + y)[c];
    return out;
}

// Renders several SVG pictures (file, width, height) with one start of the
// browser: a page shows them one below the other at their own sizes, and
// its screenshot is cut back into one image per picture.  False when the
// browser failed.
struct SvgFile {
    std::filesystem::path file;
    int width = 0, height = 0;
};

inline bool render_all(const std::string& browser, const std::filesystem::path& dir, const std::vector<SvgFile>& svgs,
                       std::vector<Image>& images) {
    int w = 0, h = 0;
    std::ostringstream page;
    page << "<!DOCTYPE html><html><body style=\"margin:0;background:#ffffff\">";
    for (const SvgFile& s : svgs) {
        page << "<img src=\"" << s.file.filename().string() << "\" width=\"" << s.width << "\" height=\"" << s.height
             << "\" style=\"display:block\">";
        w = std::max(w, s.width);
        h += s.height;
    }
    page << "</body></html>\n";
    const std::filesystem::path html = dir / "pictures.html", png = dir / "pictures.png";
    std::ofstream(html) << page.str();
    if (!render(browser, html, png, w, h)) return false;
    Image all;
    if (!read_png(png.string(), all) || all.width != w || all.height < h) return false;
    images.clear();
    int y0 = 0;
    for (const SvgFile& s : svgs) {
        images.push_back(crop(all, y0, s.width, s.height));
        y0 += s.height;
    }
    return true;
}

// Checks a rendered picture: not blank, its curve drawn in the first curve
// colour, and its axes as mostly dark rows and columns (text never is).
inline void expect_picture(const Image& img, const std::string& name, bool vertical_axis) {
    long ink = 0, blue = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const unsigned char* c = img.at(x, y);
            ink += !(c[0] > 245 && c[1] > 245 && c[2] > 245);
            blue += c[2] > 150 && c[0] < 90 && c[1] < 140;
        }
    EXPECT_GT(ink, static_cast<long>(img.width) * img.height / 100) << name << ": blank picture";
    EXPECT_GT(blue, 100) << name << ": no curve";
    int row = 0, col = 0;
    for (int y = 0; y < img.height; ++y) {
        int n = 0;
        for (int x = 0; x < img.width; ++x) n += img.dark(x, y);
        row = std::max(row, n);
    }
    for (int x = 0; x < img.width; ++x) {
        int n = 0;
        for (int y = 0; y < img.height; ++y) n += img.dark(x, y);
        col = std::max(col, n);
    }
    EXPECT_GT(row, img.width / 2) << name << ": no horizontal axis";
    if (vertical_axis) {
        EXPECT_GT(col, img.height / 3) << name << ": no vertical axis";
    }
}

}  // namespace zuv::test
