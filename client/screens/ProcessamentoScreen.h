#pragma once
// The window side of the date-processing task: while the application server builds or
// rebuilds a date's package, the calling screen's page lies under the green loading
// overlay; the server's answer reaches the screen's callback on the main thread, and a
// failure is shown in an error dialog with the cleaned text. A screen that goes away
// meanwhile is left alone: the task ends on its own and nothing reaches the screen.

#include "client/sending/uKorvaneProcessor.h"
#include "client/screens/Controls.h"
#include "client/screens/MDForm.App.h"

namespace korvane {

// The overlay of the processing task: green arc on a transparent back, no caption.
inline constexpr QRgb ProcessamentoArcColour = KorvaneGreen;
inline constexpr QRgb ProcessamentoBackColour = 0x00000000;

// Starts the task for the configuration's company; the overlay goes on `page`, centred on
// the screen. The callback runs on the main thread with the server's message and status.
void IniciarProcessamento(TMDAppForm& form, QWidget* page, TTipoProcessamento ATipo, const TDateTime& AData,
                          TCallbackProcessamento ACallback, TClientModuleKorvane& module = ClientModuleKorvane(),
                          const TParamGlobal& config = ParamGlobal());

}  // namespace korvane
