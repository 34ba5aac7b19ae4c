window.fixtureI18n = "i18n";
