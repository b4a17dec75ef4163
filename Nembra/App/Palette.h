#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

namespace Colors {

// An opaque sRGB colour from 0xRRGGBB.
QColor rgb(quint32 value);

// A colour with one value for the light and one for the dark appearance.
struct Adaptive {
    quint32 light;
    quint32 dark;
    QColor resolve(bool darkAppearance) const { return rgb(darkAppearance ? dark : light); }
};

// The named colours of every view.
inline constexpr Adaptive actionPrimary{0x1BC67B, 0x1BC67B};
inline constexpr Adaptive actionPrimaryPressed{0x16A868, 0x16A868};
inline constexpr Adaptive actionPrimaryInk{0x092B20, 0x092B20};
inline constexpr Adaptive tabIndicator{0x098554, 0x1BC67B};
inline constexpr Adaptive ink{0x22252A, 0x22252A};
inline constexpr Adaptive muted{0x5E646D, 0xA5AAB4};
inline constexpr Adaptive pendingTool{0x87510B, 0xF6C36B};
inline constexpr Adaptive danger{0xAC0216, 0xFF696D};
inline constexpr Adaptive running{0x007833, 0x62E89A};
inline constexpr Adaptive success = running;
// A finished task in the dependency map.
inline constexpr Adaptive completed{0x006D2C, 0x6CDC90};
inline constexpr Adaptive canvas{0xF1F2F4, 0x1B1D22};
inline constexpr Adaptive surface{0xFFFFFF, 0x22252B};
inline constexpr Adaptive chosen{0xECEEF1, 0x2D3037};

} // namespace Colors

// The palette as the views read it: every colour resolved for the current appearance, re-announced
// when the system switches between light and dark.
class Palette : public QObject {
    Q_OBJECT
    // QtQuick has a Palette type of its own.
    QML_NAMED_ELEMENT(AppPalette)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor actionPrimary READ actionPrimary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor actionPrimaryPressed READ actionPrimaryPressed NOTIFY appearanceChanged)
    Q_PROPERTY(QColor actionPrimaryInk READ actionPrimaryInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tabIndicator READ tabIndicator NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY appearanceChanged)
    Q_PROPERTY(QColor muted READ muted NOTIFY appearanceChanged)
    Q_PROPERTY(QColor pendingTool READ pendingTool NOTIFY appearanceChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY appearanceChanged)
    Q_PROPERTY(QColor running READ running NOTIFY appearanceChanged)
    Q_PROPERTY(QColor completed READ completed NOTIFY appearanceChanged)
    Q_PROPERTY(QColor success READ success NOTIFY appearanceChanged)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor chosen READ chosen NOTIFY appearanceChanged)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY appearanceChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY appearanceChanged)
    // The sign-in card is drawn in the light appearance whatever the system's.
    Q_PROPERTY(QColor cardInk READ cardInk CONSTANT)
    Q_PROPERTY(QColor cardMuted READ cardMuted CONSTANT)
    Q_PROPERTY(QColor cardCanvas READ cardCanvas CONSTANT)
    Q_PROPERTY(QColor cardPlaceholder READ cardPlaceholder CONSTANT)

public:
    explicit Palette(QObject* parent = nullptr);

    bool dark() const { return m_dark; }
    // Tests and the appearance follower set it; the views only read.
    void setDark(bool value);

    QColor actionPrimary() const { return Colors::actionPrimary.resolve(m_dark); }
    QColor actionPrimaryPressed() const { return Colors::actionPrimaryPressed.resolve(m_dark); }
    QColor actionPrimaryInk() const { return Colors::actionPrimaryInk.resolve(m_dark); }
    QColor tabIndicator() const { return Colors::tabIndicator.resolve(m_dark); }
    QColor ink() const { return Colors::ink.resolve(m_dark); }
    QColor muted() const { return Colors::muted.resolve(m_dark); }
    QColor pendingTool() const { return Colors::pendingTool.resolve(m_dark); }
    QColor danger() const { return Colors::danger.resolve(m_dark); }
    QColor running() const { return Colors::running.resolve(m_dark); }
    QColor completed() const { return Colors::completed.resolve(m_dark); }
    QColor success() const { return Colors::success.resolve(m_dark); }
    QColor canvas() const { return Colors::canvas.resolve(m_dark); }
    QColor surface() const { return Colors::surface.resolve(m_dark); }
    QColor chosen() const { return Colors::chosen.resolve(m_dark); }
    // The sidebar's fill: the canvas at 55 % over the surface.
    QColor sidebar() const;
    QColor divider() const;
    QColor primaryText() const;
    QColor cardInk() const { return Colors::ink.resolve(false); }
    QColor cardMuted() const { return Colors::muted.resolve(false); }
    QColor cardCanvas() const { return Colors::canvas.resolve(false); }
    QColor cardPlaceholder() const { return Colors::rgb(0x8A9099); }

    // The primary button: label and fill by state, padding and height by control size.
    Q_INVOKABLE QColor primaryLabel(bool enabled) const;
    Q_INVOKABLE QColor primaryFill(bool enabled, bool pressed) const;
    // The manager tools' primary action: disabled, it sits on the canvas colour instead of `chosen`.
    Q_INVOKABLE QColor managerActionFill(bool enabled, bool pressed) const { return enabled ? primaryFill(true, pressed) : canvas(); }
    Q_INVOKABLE int primaryPadding(bool small) const { return small ? 8 : 10; }
    Q_INVOKABLE int primaryMinimumHeight(bool small) const { return small ? 26 : 28; }
    // The tint of a context window's fill band (green, yellow, orange, red from 0); `fallback` for none.
    Q_INVOKABLE QColor contextBand(int band, const QColor& fallback) const;

signals:
    void appearanceChanged();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void followSystem();

    bool m_dark = false;
};

} // namespace Nembra
