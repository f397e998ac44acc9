// Game: the overlay movie, a full-screen movie played over the game's view
// while the HUD gets no input. The engine plays a movie resource or file
// through the kernel's movie player; a host that sets the external-movie
// callback plays movie files itself and ends them with StopOverlayMovie.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/LowLevel/Movie/KernelMovie.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The checks both play operations begin with: 1 the name already plays (true),
// 0 an empty name while none plays (false), -1 go on.
int SameOverlayMovie(const String& current, const String& name) {
    if (name.GetCharCount() != current.GetCharCount()) return -1;
    if (name.IsEmpty()) return 0;
    return name == current ? 1 : -1;
}

}  // namespace

bool Game::PlayOverlayMovie(const String& name) {
    const int same = SameOverlayMovie(sOverlayMovieName, name);
    if (same >= 0) return same == 1;
    StopOverlayMovie();
    KernelMoviePlayer* movies = Kernel::GetInstance()->GetMoviePlayer();
    pOverlayMovie = movies ? movies->OpenMovie(name) : nullptr;
    StartOverlayMovie(name);
    return !sOverlayMovieName.IsEmpty();
}

bool Game::PlayOverlayExternalMovie(const String& path) {
    const int same = SameOverlayMovie(sOverlayMovieName, path);
    if (same >= 0) return same == 1;
    StopOverlayMovie();
    if (pPlayOverlayExternalMovie) {
        if (pPlayOverlayExternalMovie(this, path, pPlayOverlayExternalMovieData)) sOverlayMovieName = path;
    } else {
        KernelMoviePlayer* movies = Kernel::GetInstance()->GetMoviePlayer();
        pOverlayMovie = movies ? movies->OpenExternalMovie(path) : nullptr;
        StartOverlayMovie(path);
    }
    return !sOverlayMovieName.IsEmpty();
}

void Game::StartOverlayMovie(const String& name) {
    if (!pOverlayMovie) return;
    if (!pOverlayMovie->Play()) {
        pOverlayMovie->Release();
        pOverlayMovie = nullptr;
        return;
    }
    sOverlayMovieName = name;
}

void Game::StopOverlayMovie() {
    // Also when the engine plays the movie: the host may show something with it.
    if (pStopOverlayExternalMovie) pStopOverlayExternalMovie(this, pStopOverlayExternalMovieData);
    if (KernelMovie* movie = pOverlayMovie) {
        pOverlayMovie = nullptr;
        movie->Stop();
        movie->Release();
    }
    sOverlayMovieName.Empty();
}

}  // namespace EngineCore
}  // namespace Tarvex
