#pragma once
// The user's locale from Qt: its group separator and a case-insensitive collation.

#include <QCollator>

#include "media/locale.h"

namespace ost {

class QtLocale : public ILocale {
public:
    QtLocale();
    std::string ThousandSeparator() const override { return separator_; }
    int CompareNoCase(const std::string& a, const std::string& b) const override;
    // Sorts by collation keys made once per text, not per comparison.
    void SortNoCase(std::vector<std::string>& texts) const override;

private:
    std::string separator_;
    QCollator collator_;
};

}  // namespace ost
