#pragma once
// The user's locale as the video list needs it.

#include <string>
#include <vector>

namespace ost {

class ILocale {
public:
    virtual ~ILocale() = default;
    virtual std::string ThousandSeparator() const = 0;
    // Below zero, zero or above zero, ignoring letter case.
    virtual int CompareNoCase(const std::string& a, const std::string& b) const = 0;
    // Ascending by CompareNoCase. A locale whose comparison is costly may sort by keys instead.
    virtual void SortNoCase(std::vector<std::string>& texts) const;
};

// A fixed separator and an ASCII case-insensitive comparison: what tests and benchmarks use.
class FixedLocale : public ILocale {
public:
    explicit FixedLocale(std::string separator = ",") : separator_(std::move(separator)) {}
    std::string ThousandSeparator() const override { return separator_; }
    int CompareNoCase(const std::string& a, const std::string& b) const override;

private:
    std::string separator_;
};

}  // namespace ost
