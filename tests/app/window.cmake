# window: targets are added here.
