#include "ui/qtlocale.h"

#include <QLocale>
#include <algorithm>
#include <numeric>

#include "qt/text.h"

namespace ost {

QtLocale::QtLocale() : separator_(qt::S(QLocale().groupSeparator())), collator_(QLocale()) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

namespace {

// Some collations (the C locale's among them) compare code points whatever the case setting, so
// case is folded away first.
QString Folded(const std::string& text) {
    return qt::Q(text).toCaseFolded();
}

}  // namespace

int QtLocale::CompareNoCase(const std::string& a, const std::string& b) const {
    return collator_.compare(Folded(a), Folded(b));
}

void QtLocale::SortNoCase(std::vector<std::string>& texts) const {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const auto& t : texts) keys.push_back(collator_.sortKey(Folded(t)));
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return keys[x].compare(keys[y]) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    for (std::size_t i : order) sorted.push_back(std::move(texts[i]));
    texts = std::move(sorted);
}

}  // namespace ost
