#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include <QHash>
#include <QString>

namespace kn {

class ClampedLabel;

// The heights of the result card's rows at a width, worked out from their
// remarks (the only column that wraps) without making the rows. Each text is
// measured once on one line; only a text too wide for its column at a width
// is laid out, by a label made as a row makes its remarks, so a row measured
// here and the row made later are of one height. Remarks shared by many rows
// (every channel of a recording says the same) are measured once. Main
// thread only.
class ResultRowHeights {
public:
    ResultRowHeights();
    ~ResultRowHeights();
    ResultRowHeights(const ResultRowHeights&) = delete;
    ResultRowHeights& operator=(const ResultRowHeights&) = delete;

    // Takes a row's remarks; gives what its height is asked by.
    size_t add(const QString& remarks);
    // The height of a row with these remarks, in a row this wide, in px.
    int height(size_t remarks, int rowWidth);
    // The widest remarks on one line, in px.
    int widestOneLine() const { return widest_; }

private:
    struct Text {
        QString text;
        int oneLine = 0; // px, laid out on one line
        bool breaks = false; // holds a line break
    };

    std::unique_ptr<ClampedLabel> probe_;
    int lineHeight_ = 0; // px, of remarks on one line
    int widest_ = 0;
    std::vector<Text> texts_;
    QHash<QString, size_t> byText_;
    // The heights of the remarks that wrap, by the width they wrap in; -1
    // until asked. Only the few widths the layouts ask about are kept.
    std::map<int, std::vector<int>> wrapped_;
};

} // namespace kn
