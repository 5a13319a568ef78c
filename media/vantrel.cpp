// libVantrel is vantrel_core taken whole; this unit only gives the shared
// library target a source of its own.
