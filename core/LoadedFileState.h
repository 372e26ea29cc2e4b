#pragma once

namespace selbrin {

// Where a player's one loaded file stands, from its load to its end. The player holds one file at
// a time: a file closed before it was played stays loaded for an open of the same file right
// after, and a preload starts loading a file before its open is asked for. Every stage but Empty
// and Ended has the file in the player's engine; the engine's loss lets go of it (Release).
class LoadedFileState {
public:
    enum class Stage {
        Empty,       // nothing held: never loaded, or let go of without an end (X11 defines None)
        Preloading,  // loading ahead of the open that will take it
        Opening,     // loading for the open under way
        Open,        // loaded, paused at its start
        Playing,     // played since its open
        Kept,        // closed before it was played: still loaded, paused at its start
        Ended,       // ended by the engine: at its end, on a stop, or failed
    };
    // How far the engine has come with the load; a preload's progress carries over to its open.
    enum class Progress {
        Started,
        Loaded,        // the file is loaded
        PictureReady,  // its picture has configured the video output
    };

    Stage CurrentStage() const { return stage_; }
    Progress LoadProgress() const { return progress_; }

    // Opening, Open or Playing: a device is open on it (a play may start).
    bool IsOpen() const;
    // The engine still has it: ending it takes a stop.
    bool Held() const;
    // Preloading or Kept: an open of the same, unchanged file takes it as it is.
    bool Resumable() const;

    // A new load, for a preload or for an open; anything held before is forgotten.
    void StartPreload();
    void StartOpen();
    // What the engine tells of the load.
    void FileLoaded();
    void PictureReady();
    // The open's load is complete.
    void Opened();
    // Taken by an open: Preloading goes on as Opening, Kept is Open at once. False when not resumable.
    bool Resume();
    // False when no device is open.
    bool Play();
    // A close keeps an open file that has not been played: false (and nothing changes) for any other.
    bool Keep();
    // The engine has ended it. False for a file not held: an end it already told, or a late one.
    bool End();
    // Lets go of it without an end: a stop the engine never answered, or the engine gone.
    void Release();

private:
    Stage stage_ = Stage::Empty;
    Progress progress_ = Progress::Started;
};

}  // namespace selbrin
