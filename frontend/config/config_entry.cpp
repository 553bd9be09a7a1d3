#include "frontend/config/config_entry.h"

namespace CPU {

TTextList MakeTextList(std::initializer_list<const char*> texts) {
    TTextList list;
    for (const char* t : texts)
        list.emplace_back(t);
    return list;
}

CConfigEntry::CConfigEntry(std::string name, int32_t id, TTextList values, IConfig* config)
    : name_(std::move(name)), id_(id), values_(std::move(values)), config_(config) {}

CConfigEntry::~CConfigEntry() = default;

CConfigEntry* CConfigEntry::AddChild(CConfigEntry* parent, std::unique_ptr<CConfigEntry> child) {
    CConfigEntry* added = child.get();
    added->parent_ = parent;
    added->state_ = kClosed;
    added->config_ = parent->config_;
    parent->children_.push_back(std::move(child));
    return added;
}

void CConfigEntry::SetParent(CConfigEntry* parent) {
    parent_ = parent;
    for (auto& child : children_)
        child->parent_ = this;
}

void CConfigEntry::DeleteChildren() {
    children_.clear();
    selected_ = kMarked;
}

int32_t CConfigEntry::TopRow() const {
    const int32_t n = int32_t(children_.size());
    return kScreenMiddleRow - (2 * n + 5) / 2;
}

const char* CConfigEntry::ValueText() const {
    const int32_t v = config_ ? config_->Value(id_) : 0;
    return v >= 0 && size_t(v) < values_.size() ? values_[size_t(v)].c_str() : kWrongIndex;
}

void CConfigEntry::DrawLine(IConfigScreen& screen, int32_t row) {
    screen.DrawText(name_.c_str(), kNameColumn, row, kColourWhite,
                    selected_ == kMarked ? kColourRed : kColourBlue);
    if (!IsFolder()) screen.DrawText(ValueText(), kValueColumn, row, kColourWhite, kColourBlue);
}

void CConfigEntry::Draw(IConfigScreen& screen, int32_t row) {
    if (CConfigEntry* open = OpenChild()) return open->Draw(screen, row);
    if (state_ != kActive) return DrawLine(screen, row);
    const int32_t top = TopRow();
    screen.FillScreen(kColourBlue);
    screen.DrawText(name_.c_str(), kTitleCentre - int32_t(name_.size()) / 2, top, kColourYellow,
                    kColourBlue);
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->Draw(screen, top + 4 + 2 * int32_t(i));
    screen.FrameDone();
}

void CConfigEntry::MoveSelection(int32_t delta) {
    if (CConfigEntry* open = OpenChild()) return open->MoveSelection(delta);
    if (selected_ < 0) selected_ = 0;
    const int64_t next = int64_t(selected_) + delta;
    if (next < 0 || next >= int64_t(children_.size())) return;
    children_[size_t(selected_)]->selected_ = kUnmarked;
    selected_ = int32_t(next);
    children_[size_t(selected_)]->selected_ = kMarked;
}

bool CConfigEntry::HitTest(int32_t column, int32_t row) {
    if (CConfigEntry* open = OpenChild()) return open->HitTest(column, row);
    const int32_t k = row - (TopRow() + 4);
    if (k < 0 || k % 2 != 0 || size_t(k / 2) >= children_.size()) return false;
    if (selected_ >= 0 && size_t(selected_) < children_.size())
        children_[size_t(selected_)]->selected_ = kUnmarked;
    selected_ = k / 2;
    children_[size_t(selected_)]->selected_ = kMarked;
    return true;
}

bool CConfigEntry::Step(int32_t delta) {
    if (CConfigEntry* open = OpenChild()) return open->Step(delta);
    if (delta > 0) {
        if (selected_ < 0 || size_t(selected_) >= children_.size()) return false;
        CConfigEntry* child = children_[size_t(selected_)].get();
        child->state_ = kActive;
        if (child->Step(delta - 1)) {
            child->state_ = kClosed; // a leaf took the step
        } else {
            state_ = selected_;
            child->MoveSelection(0);
        }
        return false;
    }
    if (delta < 0) {
        if (!parent_) {
            if (config_) config_->Close();
            return false;
        }
        if (selected_ >= 0 && size_t(selected_) < children_.size()) {
            children_[size_t(selected_)]->state_ = kClosed;
            children_[size_t(selected_)]->selected_ = kUnmarked;
        }
        state_ = kClosed;
        parent_->state_ = kActive;
        parent_->MoveSelection(0);
        return false;
    }
    if (IsFolder()) return false;
    ChangeValue(+1);
    state_ = kClosed;
    return true;
}

void CConfigEntry::ChangeSelectedValue(int32_t delta) {
    if (CConfigEntry* open = OpenChild()) return open->ChangeSelectedValue(delta);
    if (selected_ >= 0 && size_t(selected_) < children_.size())
        children_[size_t(selected_)]->ChangeValue(delta);
}

void CConfigEntry::KeyDown(uint32_t key) {
    if (CConfigEntry* open = OpenChild()) return open->KeyDown(key);
    if (state_ == kActive && selected_ >= 0 && size_t(selected_) < children_.size())
        children_[size_t(selected_)]->KeyDown(key);
}

bool CConfigEntry::ChangeValue(int32_t delta) {
    if (!config_) return false;
    const int64_t n = int64_t(values_.size());
    int64_t v = int64_t(config_->Value(id_)) + delta;
    if (v >= n) v = 0;
    if (v < 0) v = n - 1;
    return config_->OnValueChanged(id_, int32_t(v), nullptr);
}

} // namespace CPU
