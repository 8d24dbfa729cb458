#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <QWidget>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "tests/support/ScreenSupport.h"
#include "recorder/skin/TransparentStatic.h"
#include "recorder/resources/Resources.h"

using namespace resources;

namespace {

constexpr UINT kDialog = 903;
constexpr int kFolder = IDC_FOLDER_LABEL;

void PrepareScreen()
{
    parlex_test::StartScreen();
    platform::RegisterDialogTemplate({kDialog, L"Label", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{kFolder, L"STATIC", L"Static", 5, 83, 128, 8, WS_VISIBLE | SS_LEFTNOWORDWRAP}}});
}

const QColor kStrip(245, 234, 221);

// A screen with one transparent label; what it painted, before and after
// the checks change its text.
class LabelDialog : public CDialog {
public:
    CTransparentStatic m_label;
    std::vector<std::wstring> texts;
    std::vector<QImage> painted;

    LabelDialog() : CDialog(kDialog) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_label.SetBackgroundColor(kLabelColor);
        m_label.ModifyStyle(0, 0x000D);
        for (const std::wstring& text : texts) {
            m_label.SetWindowText(text);
            painted.push_back(m_label.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        EndDialog(IDOK);
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kFolder, m_label); }
};

std::vector<QImage> Paint(const std::vector<std::wstring>& texts)
{
    LabelDialog dialog;
    dialog.texts = texts;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    return dialog.painted;
}

// Pixels that are neither the strip's colour nor close to it: the ink.
int Ink(const QImage& image, QRect area)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 120)
                ++ink;
    return ink;
}

TEST(TransparentStaticTest, BlackTextStraightOnTheStripsColour)
{
    PrepareScreen();
    const QImage image = Paint({L"\\My Documents\\Parlex"}).front();
    ASSERT_FALSE(image.isNull());
    // Every pixel is the strip's colour or the text's ink (with its
    // antialiased edge): no box, no other background.
    int strip = 0, other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == kStrip)
                ++strip;
            else if (c.red() - c.blue() < 30 && c.red() <= kStrip.red())  // ink blends toward black along the strip's hue
                ++other;
        }
    EXPECT_EQ(strip + other, image.width() * image.height());
    EXPECT_GT(Ink(image, image.rect()), 20);
    EXPECT_EQ(image.pixelColor(image.width() - 1, 0), kStrip);  // right of the text
}

TEST(TransparentStaticTest, ChangingTheTextRepaintsItWhole)
{
    PrepareScreen();
    const std::vector<QImage> changed = Paint({L"A rather long folder name", L"Short"});
    const std::vector<QImage> fresh = Paint({L"Short"});
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1], fresh[0]);  // nothing of the longer text is left
}

TEST(TransparentStaticTest, AnAmpersandUnderlinesTheNextLetterAndIsNotShown)
{
    PrepareScreen();
    const std::vector<QImage> images = Paint({L"&Memo", L"Memo"});
    ASSERT_EQ(images.size(), 2u);
    // The same letters in the same place, plus an underline under the M.
    const QImage& marked = images[0];
    const QImage& plain = images[1];
    int extra = 0;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (qGray(marked.pixel(x, y)) < 120 && qGray(plain.pixel(x, y)) >= 120)
                ++extra;
    EXPECT_GT(extra, 3);
    EXPECT_LT(extra, 30);  // an underline, not a visible "&"
}

// The label and display fonts come from the label's own font.
}  // namespace
