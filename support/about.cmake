# about box: targets are added here.
