#pragma once

// The desktop main window's captions that change with the interface
// language, by control name. The window caption, the title "Text Translator"
// and the status bar are not in it: they stay as they are.

#include <array>
#include <string_view>

#include "core/phrasebook.h"

namespace lexaro {

inline constexpr std::array<CaptionRow, 21> MainFormCaptions = {{
    {"File1", "File", "Fichier"},
    {"SaveMenu", "Save Result Page", "Sauvegarder le Résultat"},
    {"PrintMenu", "Print Result Page", "Imprimer le Résultat"},
    {"Exit1", "Exit", "Fermer"},
    {"Tools1", "Tools", "Outils"},
    {"ConvertMenu", "Currency Converter", "Convertisseur de Devises"},
    {"CenterMenu", "Launch \"Dovrel\"", "Lancer le Dovrel"},
    {"Help1", "Help", "Aide et Support"},
    {"Index1", "Index", "Accueil"},
    {"About1", "About", "A Propos"},
    {"TranslateBtn", "Translate URL", "Traduire l'URL"},
    {"TranslateTextBtn", "Translate text", "Traduire le Texte"},
    {"OpenBtn", "Open File", "Ouvrir un fichier"},
    {"BackButton", "Go Back", "Retour"},
    {"ForwardButton", "Go Forward", "Suivant"},
    {"SaveButton", "Save Result", "Sauvegarder"},
    {"CurrencyButton", "Convert", "Devises"},
    {"VisitButton", "Visit", "Visiter"},
    {"SourceLabel", "Source language:", "Langue de Départ:"},
    {"TargetLabel", "Target language:", "Langue d'Arrivée:"},
    {"AddressLabel", "Address:", "Adresse"},
}};

// The caption of `control` in the given interface language (1 = French);
// empty when the control has no entry.
std::string_view MainFormCaption(std::string_view control, int language);

}  // namespace lexaro
