#pragma once
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

#include "core/MediaPlayer.h"
#include "core/PictureSize.h"
#include "core/VisibleCrop.h"

namespace selbrin {

class MpvHandle;
class MpvVideoWindow;

// What mpv told of a loaded file's picture.
struct MpvPictureInfo {
    PictureSize natural;  // as shown: turned, and at its display aspect (MediaPlayer::NaturalRect)
    PictureSize decoded;  // the decoded pixels, before any filter
    int shownTurns = 0;   // all it is turned by, mpv's own turn included; -1 between quarters
    // Converting or uploading only the part the window shows saves work: mpv's output converts
    // and scales on the CPU, or the picture is decoded there (the GPU output then uploads it).
    bool cutSavesWork = false;
};

// Puts the loaded file's picture where the display rectangle says, in the video window: asks mpv
// for the filters that cut it to the part the window shows and turn it as it is tagged, places
// the window, and gives the program's own output the size to convert it to. The requests are
// asked without waiting; where mpv refuses a cut, the whole picture shows in the whole display
// rectangle instead.
//
// mpv's video output watches our window from the moment it has made its own inside it, and until
// the output is configured it takes a map of ours for the map of its own (libmpv 0.35, X11): its
// window is then never mapped and the whole movie plays unseen. So an open leaves the video window
// unmapped; it is mapped (Show) once the picture is placed or played, by then with the output
// configured.
class MpvPicturePlacer {
public:
    // picture: the loaded file's, none between files and for one without a picture; read anew
    // at every step.
    MpvPicturePlacer(MpvHandle& handle, MpvVideoWindow& window, const std::optional<MpvPictureInfo>& picture);

    // A new file is loading: mpv is to give its picture as decoded (the size it then reports).
    void StartFile();
    // The quarter turns clockwise the filters are to give the file's picture, asked for before
    // mpv decodes it: where the program's own output draws, mpv does not turn a tagged picture.
    void TurnFile(int turns);
    int FileTurns() const { return turns_; }
    // The file's picture whole, at its natural size: an open's. Never shows the window.
    void PlaceWhole();
    // The picture drawn at rect of the surface. Only the part the window shows is worked on,
    // where that saves work: else a picture larger than the window would have every pixel of
    // every frame converted and scaled, or uploaded and drawn, the hidden ones too. Never shows
    // the window.
    void Place(const DisplayRect& rect, QWidget* surface);
    // Maps the video window, unless the picture's rectangle is empty.
    void Show();
    // mpv has gone, and its filters with it.
    void Forget();

    // The filters mpv has now (for the crop, empty when it has the whole picture).
    const std::string& Filters() const { return filters_; }

private:
    // mayCrop: the display rectangle was placed by Place, so the part the window shows is known.
    void Apply(bool mayCrop);
    CropPlan Plan(bool mayCrop) const;
    bool SetFilters(const std::string& filters);

    MpvHandle& handle_;
    MpvVideoWindow& window_;
    const std::optional<MpvPictureInfo>& picture_;
    std::optional<DisplayRect> rect_;  // where the picture goes; none: at its natural size
    QPointer<QWidget> surface_;        // the surface rect_ was placed on
    std::string filters_;              // mpv's "vf" now
    int turns_ = 0;                    // the loaded file's quarter turns in the filters
};

}  // namespace selbrin
